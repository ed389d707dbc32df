/* Variables of the program named as the processor's registers are. */
int eax = 7;
int esp = 3;
int twice(int ebx)
{
    return ebx * 2;
}
int main(void)
{
    int dx = twice(21);
    return dx + eax;
}
