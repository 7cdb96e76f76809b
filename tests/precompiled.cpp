// The stub that owns the test programs' precompiled header: the programs
// reuse what building it makes (cmake/StrandelTesting.cmake). Never run.
int main() { return 0; }
