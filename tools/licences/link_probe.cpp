// Linked like the client (the application library and the desktop host) and
// never run: the libraries it needs are the ones the client's link line names,
// read before the application library, which carries the list, is linked.
int main() { return 0; }
