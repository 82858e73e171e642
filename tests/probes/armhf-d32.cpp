// VFP's d16 to d31 (vmov.f64 d16, d17), beyond VFPv3-D16.
int main()
{
    __asm__ volatile(".fpu vfpv3\n vmov.f64 d16, d17" ::: "d16");
    return 0;
}
