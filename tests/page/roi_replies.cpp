// Answers calculate_roi for argument texts read from standard input, one per line, with one line
// per reply: "ok " or "error ", then the reply's text. The page tests hold the page's own
// computation against it.
#include <iostream>
#include <string>

#include "core/roi.hpp"

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const kestrova::Reply reply = kestrova::calculate_roi(kestrova::Payload{line});
        std::cout << (reply.ok() ? "ok " : "error ") << kestrova::text_of(reply) << '\n';
    }
    return 0;
}
