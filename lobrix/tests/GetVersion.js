// Creates the control by its program identifier, as a page would, and
// prints what GetVersion reports. Uncaught errors would exit 0 silently.
try {
    var control = new ActiveXObject("Lobrix.StrovaFile");
    WScript.Echo(control.GetVersion(WScript.Arguments(0)));
    try {
        control.GetVersion("..\\" + WScript.Arguments(0));
        WScript.Echo("not refused");
    } catch (refused) {
        WScript.Echo("refused " + (refused.number >>> 0).toString(16));
    }
    WScript.Quit(0);
} catch (e) {
    WScript.Echo("error " + (e.number >>> 0).toString(16) + " " + e.description);
    WScript.Quit(2);
}
