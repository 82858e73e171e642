// SSE's xorps, the Pentium III's, beyond the i686 that Debian's i386 is built for.
int main()
{
    __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "memory");
    return 0;
}
