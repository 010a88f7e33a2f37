// A C++17 program for the handheld without the device layer, so that it
// runs under plain qemu-arm: the standard library's strings, containers,
// algorithms and streams, new and delete, std::snprintf, exceptions and
// RTTI, a static guarded across threads, a thread. With the argument
// "uncaught" it ends on an exception that nothing catches.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

struct Shape {
    virtual ~Shape() = default;
    virtual double area() const = 0;
};

struct Square : Shape {
    explicit Square(double side) : side(side) {}
    double area() const override { return side * side; }
    double side;
};

int &answer()
{
    static int value = std::stoi("42");
    return value;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "uncaught")
        throw std::runtime_error("nobody catches this");

    std::vector<std::string> words{"pear", "apple", "fig"};
    std::sort(words.begin(), words.end());
    std::map<std::string, std::size_t> lengths;
    for (const std::string &word : words)
        lengths[word] = word.size();
    std::ostringstream line;
    for (const auto &[word, length] : lengths)
        line << ' ' << word << '=' << length;
    std::cout << "map:" << line.str() << "\n";

    int *squares = new int[4];
    for (int i = 0; i < 4; i++)
        squares[i] = i * i;
    std::cout << "new: " << squares[3] << "\n";
    delete[] squares;

    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%05.1f|%x|%s", 3.14159, 255, words.front().c_str());
    std::cout << "snprintf: " << buffer << "\n";

    try {
        words.at(7);
    } catch (const std::out_of_range &) {
        std::cout << "caught: out_of_range\n";
    }
    try {
        throw std::runtime_error("thrown and caught");
    } catch (const std::exception &e) {
        std::cout << "caught: " << e.what() << "\n";
    }

    std::unique_ptr<Shape> shape = std::make_unique<Square>(3.0);
    std::cout << "rtti: " << (dynamic_cast<Square *>(shape.get()) != nullptr) << (typeid(*shape) == typeid(Square))
              << " area " << shape->area() << "\n";

    int total = 0;
    std::mutex lock;
    std::thread worker([&] {
        std::lock_guard<std::mutex> held(lock);
        total += answer();
    });
    worker.join();
    std::cout << "thread: " << total + answer() << std::endl;
    return 0;
}
