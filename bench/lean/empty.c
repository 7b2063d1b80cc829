// The floor of a process start: an empty C program.
int main(void) { return 0; }
