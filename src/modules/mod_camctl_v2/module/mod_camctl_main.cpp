// mod_camctl.x86: the camera-control module (module 11).
#include "mod_camctl.h"

int main(int argc, char **argv)
{
    return mod_camctl_main(argc, argv);
}
