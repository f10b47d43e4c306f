// Test driver for the summary builder: runs one builder function on a folder
// (or the minute record of one data file) and prints its result, so the
// Python tests can check return codes beside the files left behind.
#include <cstdio>
#include <cstring>

#include "minimap.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: salvage2_probe minute|hour|day|month|all|record|invalidate PATH\n");
        return 2;
    }
    const char *what = argv[1], *path = argv[2];
    int r = 0;
    if (strcmp(what, "minute") == 0)
        r = make_minimap_in_folder_minute(path);
    else if (strcmp(what, "hour") == 0)
        r = make_minimap_in_folder_hour(path);
    else if (strcmp(what, "day") == 0)
        r = make_minimap_in_folder_day(path);
    else if (strcmp(what, "month") == 0)
        r = make_minimap_in_folder_month(path);
    else if (strcmp(what, "all") == 0)
        make_all_minimap_if_not_exist(path);
    else if (strcmp(what, "invalidate") == 0)
        delete_this_and_up_level_minimap(path);
    else if (strcmp(what, "record") == 0) {
        MINIMAP_REC_MINUTE rec;
        memset(&rec, 0, sizeof(rec));
        r = get_map_data3(path, &rec);
        printf("record ");
        for (size_t i = 0; i < sizeof(rec); i++)
            printf("%02x", ((const unsigned char *)&rec)[i]);
        printf("\n");
    } else {
        fprintf(stderr, "unknown %s\n", what);
        return 2;
    }
    printf("result %d\n", r);
    return 0;
}
