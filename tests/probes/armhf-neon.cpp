// NEON's vadd.i8, beyond ARMv7-A with VFPv3-D16.
int main()
{
    __asm__ volatile(".fpu neon\n vadd.i8 d0, d0, d0" ::: "d0");
    return 0;
}
