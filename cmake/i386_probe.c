/* Built with -m32 and run once at configure time: it ends with 0 only where
   the kernel runs i386 programs. A build that did not come out as i386 must
   not answer "no" by running as an x86-64 program, so it fails to compile. */
#if !defined(__i386__)
#error "not built for i386"
#endif
typedef char built_with_4_byte_pointers[sizeof(void*) == 4 ? 1 : -1];

int main(void) { return 0; }
