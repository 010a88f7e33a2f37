// A program built against the simulator's front end sees its one public
// header and the device layer's, never the simulator's own interfaces nor
// the system's: a handheld program that used them would build only here.
#if !__has_include("korvalen/sim_main.h") || !__has_include("korvalen/wiz.h")
#error "the front end's and the device layer's headers are not in sight"
#endif
#if __has_include("platform/simulated/sim.h") || __has_include("simulator/options.h") || \
    __has_include("simulator/run.h") || __has_include("device/wiz.h") || __has_include("platform/sys.h")
#error "the simulator's or the system's own interfaces are in a handheld program's sight"
#endif
