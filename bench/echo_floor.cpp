// The floor for a key's answer in a terminal: a program that does nothing but answer each
// key read with bytes known beforehand, as fast as a program can. The file given holds the
// answers in turn, each as four bytes of length (little-endian) and its bytes; the n-th key
// gets the n-th answer, round and round. Ctrl-Q ends it.
//
//     echo_floor ANSWERS    (in a terminal put in raw mode, `stty raw -echo`)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: echo_floor ANSWERS\n", stderr);
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    std::vector<std::string> answers;
    unsigned char head[4];
    while (fread(head, 1, 4, f) == 4) {
        uint32_t n = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
        std::string a(n, '\0');
        if (n > 0 && fread(a.data(), 1, n, f) != n) break;
        answers.push_back(std::move(a));
    }
    fclose(f);
    if (answers.empty()) {
        fprintf(stderr, "%s: no answers\n", argv[1]);
        return 1;
    }
    size_t next = 0;
    char key;
    while (read(STDIN_FILENO, &key, 1) == 1 && key != 0x11) {
        const std::string& a = answers[next];
        next = (next + 1) % answers.size();
        for (size_t done = 0; done < a.size();) {
            ssize_t w = write(STDOUT_FILENO, a.data() + done, a.size() - done);
            if (w <= 0) return 1;
            done += static_cast<size_t>(w);
        }
    }
    return 0;
}
