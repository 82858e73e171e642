// ARMv6's rev, beyond ARMv5TE.
int main()
{
    __asm__ volatile(".arch armv6\n rev r0, r0" ::: "r0");
    return 0;
}
