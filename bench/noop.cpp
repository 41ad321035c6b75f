// A console program that does nothing, built and linked as the shipped
// console programs are: its start under Wine is what the programs' start
// is compared with.
int main() {
    return 0;
}
