// The DSP extension's addu.qb, beyond MIPS32R2.
int main()
{
    __asm__ volatile(".set push\n .set dsp\n addu.qb $2, $2, $2\n .set pop" ::: "$2");
    return 0;
}
