/* Built with -m32 and run once at configure time: it ends with 0 only where
   the kernel runs i386 programs. */
int main(void) { return sizeof(void*) == 4 ? 0 : 1; }
