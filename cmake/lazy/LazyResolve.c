/* The resolver behind the lazy libraries' entry points (cmake/LazyLibraries.cmake): the first call of any
   entry of a library opens it, each entry's first call fills its place in the table, later calls jump straight
   through the table. A library that cannot be opened ends the program with its name, as the loader would have
   ended it at the start. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

struct zuruzi_lazy_library
{
    const char* soname;
    const char* const* names;
    void** table;
    unsigned long count;
    void* handle;
};

static pthread_mutex_t zuruzi_lazy_lock = PTHREAD_MUTEX_INITIALIZER; /* not a service: the loader's lock */

void* zuruzi_lazy_resolve(struct zuruzi_lazy_library* lib, unsigned long index)
{
    pthread_mutex_lock(&zuruzi_lazy_lock);
    if (!lib->handle) {
        void* handle = dlopen(lib->soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            fprintf(stderr, "%s\n", dlerror());
            abort();
        }
        lib->handle = handle;
    }
    /* Each entry on its own first call: looking up every export would touch all of the library's symbol
       tables, and the program calls few of them. An entry the library lacks ends the program when called. */
    void* target = dlsym(lib->handle, lib->names[index]);
    if (target) __atomic_store_n(&lib->table[index], target, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&zuruzi_lazy_lock);
    if (!target) {
        fprintf(stderr, "%s: %s not found\n", lib->soname, lib->names[index]);
        abort();
    }
    return target;
}
