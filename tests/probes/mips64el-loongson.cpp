// Loongson's MMI paddb, beyond MIPS64R2: run on Loongson-3A1000.
int main()
{
    __asm__ volatile(".set push\n .set arch=loongson3a\n .set loongson-mmi\n"
                     " paddb $f0, $f0, $f0\n .set pop" ::
                         : "memory");
    return 0;
}
