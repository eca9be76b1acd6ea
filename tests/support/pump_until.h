#pragma once
// pump_until: the front-end thread's wait in a test. Carries out what the
// workers posted (`front_end.process_events(10)`, up to 10 ms each time)
// until `done` holds or about 20 s have passed; returns `done()`.

template <typename FrontEnd, typename Done>
bool pump_until(FrontEnd& front_end, Done done) {
    for (int i = 0; i < 2000 && !done(); ++i)
        front_end.process_events(10);
    return done();
}
