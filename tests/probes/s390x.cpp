// z13's vector vab, beyond the z196.
int main()
{
    __asm__ volatile(".machine z13\n vab %%v0, %%v0, %%v0" ::: "memory");
    return 0;
}
