/* A program for the handheld that uses nothing of the library. */
int main(void) { return 0; }
