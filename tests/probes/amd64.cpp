// SSSE3's pshufb, beyond x86-64's baseline.
int main()
{
    __asm__ volatile("pshufb %%xmm0, %%xmm0" ::: "xmm0");
    return 0;
}
