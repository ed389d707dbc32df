/* Adds 0+1+4+9+16 through nested calls, leaving 30 in result and as exit status. */
int result; struct stats { int count; int sum; } stats;
static int mul(int a, int b) { return a * b; }
static int square(int x)
{
    return mul(x, x);
}
int main(void)
{
    int i, sum = 0;
    for (i = 0; i < 5; i++)
        sum += square(i);
    result = sum;
    printf("sum=%u\n", sum);
    return sum;
}
