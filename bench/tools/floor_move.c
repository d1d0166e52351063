/* The floor of a move from a card folder into an inbox, as one process: per file open, sendfile, close;
   one syncfs of the target's file system and a flush of the target folder; then the sources unlinked.
   Usage: floor_move FROM-FOLDER TO-FOLDER. Exit 0 when every file arrived. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fputs("usage: floor_move FROM-FOLDER TO-FOLDER\n", stderr);
        return 2;
    }
    int from = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int to = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = from >= 0 ? fdopendir(dup(from)) : NULL;
    if (from < 0 || to < 0 || !dir) {
        perror("floor_move");
        return 1;
    }
    size_t count = 0, room = 1024;
    char** names = malloc(room * sizeof(char*));
    int ok = 1;
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        if (e->d_name[0] == '.') continue;
        int in = openat(from, e->d_name, O_RDONLY | O_CLOEXEC);
        int out = openat(to, e->d_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        struct stat st;
        if (in < 0 || out < 0 || fstat(in, &st) != 0) {
            ok = 0;
        } else {
            off_t left = st.st_size;
            while (left > 0) {
                ssize_t n = sendfile(out, in, NULL, (size_t)left);
                if (n <= 0) {
                    ok = 0;
                    break;
                }
                left -= n;
            }
        }
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        if (count == room) names = realloc(names, (room *= 2) * sizeof(char*));
        names[count++] = strdup(e->d_name);
    }
    closedir(dir);
    if (syncfs(to) != 0 || fsync(to) != 0) ok = 0;
    /* The sources go only once the copies are on the disk. */
    for (size_t i = 0; ok && i < count; ++i)
        if (unlinkat(from, names[i], 0) != 0) ok = 0;
    return ok ? 0 : 1;
}
