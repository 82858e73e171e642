// SSE2's paddq, beyond the i686 that Debian's i386 is built for.
int main()
{
    __asm__ volatile("paddq %%xmm0, %%xmm0" ::: "memory");
    return 0;
}
