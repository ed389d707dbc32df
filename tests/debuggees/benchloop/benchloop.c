/* Sums 2i + 1 for i from 0 to 10000 into a global through a call per step, which gives 10001
   squared, 100020001. */
int total;
static int work(int i)
{
    return i * 2 + 1;
}
int main(void)
{
    int i;
    for (i = 0; i < 10001; i++)
        total += work(i);
    return 0;
}
