// ARMv8.1's atomic ldadd (LSE), beyond ARMv8.0.
int main()
{
    int value = 0;
    int old = 0;
    __asm__ volatile(".arch armv8.1-a\n ldadd %w1, %w0, [%2]"
                     : "=&r"(old)
                     : "r"(1), "r"(&value)
                     : "memory");
    return old;
}
