// Process entry: hands the compiled-in context to the window shell and runs it.
#include "platform/shell.hpp"
#include "shipped_context.hpp"

int main()
{
    return kestrova::platform::run(kestrova::shipped_context());
}
