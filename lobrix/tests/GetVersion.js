// SPDX-License-Identifier: LGPL-2.1-or-later
// Creates the control by its program identifier, as a page would, prints
// the version of the file named by the first argument and the control's own,
// then, one per line,
// each name of a short list with the failure code GetVersion gives it.
// Uncaught errors would exit 0 silently.
try {
    var control = new ActiveXObject("Lobrix.StrovaFile");
    var fixture = WScript.Arguments(0);
    WScript.Echo(control.GetVersion(fixture));
    WScript.Echo(control.GetVersion("Lobrix.dll"));
    var names = ["..\\" + fixture, "C:\\" + fixture, fixture + ":stream", "COM1", "sub\\aux.txt", "",
                 "no_such_file.dll", "fixture_no_version.dll"];
    for (var i = 0; i < names.length; ++i) {
        try {
            control.GetVersion(names[i]);
            WScript.Echo("[" + names[i] + "] not refused");
        } catch (refused) {
            WScript.Echo("[" + names[i] + "] " + (refused.number >>> 0).toString(16));
        }
    }
    WScript.Quit(0);
} catch (e) {
    WScript.Echo("error " + (e.number >>> 0).toString(16) + " " + e.description);
    WScript.Quit(2);
}
