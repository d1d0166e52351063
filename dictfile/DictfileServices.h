#pragma once
// What the dictation-file library installs in the service root for the libraries below it and for itself.
namespace platform {
class ServiceRoot;
}

namespace dictfile {
// The dictation header service of file operations (base), the file-operation job and the cipher's
// whole-file operations (DssServices), the password cipher, the compressed-WAV decoder and the save-as
// chooser.
void installDefaults(platform::ServiceRoot& root);
} // namespace dictfile
