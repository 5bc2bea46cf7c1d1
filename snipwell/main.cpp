// Entry point: not built yet.
int main() { return 1; }
