// The integer divide sdiv, which ARMv7-A does not require.
int main()
{
    int quotient = 7;
    const int divisor = 2;
    __asm__ volatile(".arch armv7ve\n sdiv %0, %0, %1" : "+r"(quotient) : "r"(divisor));
    return quotient == 3 ? 0 : 1;
}
