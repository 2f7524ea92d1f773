// The peer of the start-up benchmark: a plain C++ program that prints "{}".
#include <iostream>

int main() { std::cout << "{}\n"; }
