#include "driver/conversion_run.hpp"
#include "io/console.hpp"

int main(int argc, char** argv) {
    facetor::io::Console console;
    const int status = facetor::driver::run_conversion(argc, argv, console);
    console.flush();
    return status;
}
