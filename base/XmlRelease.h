#pragma once
// Frees what libxml2 handed out (a string, a buffer). Through the library's function rather than its
// variable xmlFree, which would tie a program to the library from its start: the transfer program opens
// it when first used.
namespace base {
void xmlRelease(void* p);
}
