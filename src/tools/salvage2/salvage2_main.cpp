// salvage2: puts recorded data files back from a lost+found folder.
#include "salvage2.h"

int main(int argc, char **argv)
{
    return salvage2_main(argc, argv);
}
