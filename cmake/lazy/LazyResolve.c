/* The resolver behind the lazy libraries' entry points (cmake/LazyLibraries.cmake): the first call of any
   entry of a library opens it and fills its table, later calls jump straight through the table. A library
   that cannot be opened ends the program with its name, as the loader would have ended it at the start. */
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
        for (unsigned long i = 0; i < lib->count; ++i) {
            void* p = dlsym(handle, lib->names[i]);
            /* An entry the library lacks keeps its resolver and ends the program when it is called. */
            if (p) __atomic_store_n(&lib->table[i], p, __ATOMIC_RELEASE);
        }
        lib->handle = handle;
    }
    void* target = dlsym(lib->handle, lib->names[index]);
    pthread_mutex_unlock(&zuruzi_lazy_lock);
    if (!target) {
        fprintf(stderr, "%s: %s not found\n", lib->soname, lib->names[index]);
        abort();
    }
    return target;
}
