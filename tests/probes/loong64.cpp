// LASX's xvadd.w, beyond LoongArch64 v1.0 with LSX.
int main()
{
    __asm__ volatile("xvadd.w $xr0, $xr0, $xr0" ::: "$f0");
    return 0;
}
