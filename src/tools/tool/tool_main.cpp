// tool: prints the contents and sizes of recorded-data folders.
#include "tool.h"

int main(int argc, char **argv)
{
    return tool_main(argc, argv);
}
