// POWER9's cnttzd (Power ISA 3.0), beyond POWER8.
int main()
{
    long bits = 8;
    __asm__ volatile(".machine power9\n cnttzd %0, %0" : "+r"(bits));
    return bits == 3 ? 0 : 1;
}
