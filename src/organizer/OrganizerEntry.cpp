/*
 * Supplies the fixed table that pairs each container's bundle name with its identifier.
 */
#include "organizer/OrganizerEntry.h"

const std::vector<OrganizerEntry>& OrganizerEntry::all() {
    // Built on the first call and shared by reference afterwards, so callers need not copy it. The
    // identifier cannot be derived from the name: the first row has no ".auhost" ending, and the
    // Volmira row leaves out "strenk". Both must be written out for a new row.
    static const std::vector<OrganizerEntry> table = {
        {"StrenkGateAU.app", "com.orvanta.strenkgate"},
        {"Orvanta Strenk Analyzer AU.app", "com.orvanta.strenkanalyzer.auhost"},
        {"Orvanta Strenk Compressor AU.app", "com.orvanta.strenkcompressor.auhost"},
        {"Orvanta Strenk De-Esser AU.app", "com.orvanta.strenkdeesser.auhost"},
        {"Orvanta Strenk Delay AU.app", "com.orvanta.strenkdelay.auhost"},
        {"Orvanta Strenk EQ AU.app", "com.orvanta.strenkeq.auhost"},
        {"Orvanta Strenk Limiter AU.app", "com.orvanta.strenklimiter.auhost"},
        {"Orvanta Strenk Volmira AU.app", "com.orvanta.volmira.auhost"},
        {"Orvanta Strenk Noise Reduction AU.app", "com.orvanta.strenknoisereduction.auhost"},
        {"Orvanta Strenk Pitch Shifter AU.app", "com.orvanta.strenkpitchshifter.auhost"},
        {"Orvanta Strenk Reverb AU.app", "com.orvanta.strenkreverb.auhost"},
        {"Orvanta KESTRUNE AU.app", "com.orvanta.kestrune.auhost"},
    };
    return table;
}
