// Zbb's andn a0, a0, a0 (written as its bytes, which any assembler takes), beyond RV64GC.
int main()
{
    __asm__ volatile(".4byte 0x40a57533" ::: "a0");
    return 0;
}
