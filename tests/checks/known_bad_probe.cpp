// nothing beyond any core.
int main() { return 0; }
