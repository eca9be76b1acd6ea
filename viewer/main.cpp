// measure-viewer: shows recorded files of any size.
#include "viewer/qt/viewer_main.h"

int main(int argc, char** argv) {
    return run_viewer(argc, argv);
}
