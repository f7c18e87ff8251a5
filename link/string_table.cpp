/*
 * Holds every numbered user-facing text of the program, once in German and once in English, and
 * picks one of the two by language. StringTable builds one constant list of entries the first time
 * it is called and hands out that same list after that. TextOf searches that list by number with a
 * binary search, so the list must stay sorted by ascending number with no number used twice. An
 * unknown number gives an empty view. Otherwise the caller gets a view into the table's own text,
 * chosen by the primary part of the given language.
 */
#include "string_table.h"

#include <algorithm>

// The tool's numbered texts in German and English. \n is a line break; the English text of 10064
// carries a literal backslash before "error", as the tool always showed it.
namespace koravin {

// Returns the one shared table and never a copy. Because the vector is a function-local static,
// C++ builds it exactly once, on the first call, and that holds even when several threads make
// that first call together. Every later call returns a reference to the same object, which stays
// alive until static destruction at program exit. TextOf is the only reader shown here. It depends
// on the entries being in strictly ascending number order, and the list below keeps that order.
const std::vector<TextEntry>& StringTable() {
    // The entries must stay in strictly ascending order of number, because TextOf runs lower_bound
    // over this vector. If an entry is inserted out of order, or a number is used twice, the
    // search silently returns the wrong entry or none at all. It does not fail loudly. The numbers
    // have gaps between blocks, for example from 10108 to 10200 and from 10398 to 10400. A new
    // text should take a free number at the right place in the order, not go at the end of the
    // list. Each entry's two languages carry the same placeholders in the same order. For example,
    // 10374 has three %s in both languages, and 10337 has %1 to %4 in both. One set of arguments
    // has to fit whichever text is chosen. Several numbers share the same wording, such as 10002,
    // 10015 and 10041. They remain separate entries, so each can be changed without affecting the
    // others.
    static const std::vector<TextEntry> table = {
        {10000, "&Gerätesuchlauf starten", "&search devices"},
        {10001, "&Beenden", "&exit"},
        {10002, "Slaveadresse", "slave address"},
        {10003, "Com Port", "com port"},
        {10004, "Baudrate", "baud rate"},
        {10005, "Parity", "parity"},
        {10006, "Stop Bits", "stop bits"},
        {10007, "even", "even"},
        {10008, "mark", "mark"},
        {10009, "no", "no"},
        {10010, "odd", "odd"},
        {10011,
         "KORAVIN Messtechnik GmbH\nIndustriestraße 12\n12345 Musterstadt\nservice@koravin.example",
         "KORAVIN Messtechnik GmbH\nIndustriestraße 12\n12345 "
         "Musterstadt\nservice@koravin.example"},
        {10012, "OK", "ok"},
        {10013, "Standard", "default"},
        {10014, "Abbrechen", "cancel"},
        {10015, "Slaveadresse", "slave address"},
        {10016, "bis", "to"},
        {10017, "Keine Verfügbaren Ports gefunden.", "no com ports available"},
        {10018, "Slaveadresse min 1, max 248, von Bereich <= bis Bereich.",
         "slave address min 1, max 248, from <= to"},
        {10019, "Bitte Com Port und Baudrate auswählen.",
         "please choose a com port and a baud rate"},
        {10020, "Geräteinformationen", "device information"},
        {10021, "In Register schreiben", "write to register"},
        {10022, "Wandlerfaktor", "conversion factor"},
        {10023, "Änderungen übernehmen", "apply changes"},
        {10024, "Aus Register auslesen", "read from register"},
        {10025, "Start Adresse [dez]", "start address [dez]"},
        {10026, "Anzahl Register [dez]", "number of register [dez]"},
        {10027, "[ms]", "[ms]"},
        {10028, "Zyklisches Senden", "auto send"},
        {10029, "&Start", "&start"},
        {10030, "&Stop", "&stop"},
        {10031, "Herstellername", "manufacturer"},
        {10032, "Produkt/Artikelnummer", "product/articel number"},
        {10033, "Revision Firmware", "revision firmware"},
        {10034, "Hersteller URL", "manufacturer URL"},
        {10035, "Produkt Name", "product name"},
        {10036, "Produkt Bezeichnung", "product description"},
        {10037, "Seriennummer", "serial number"},
        {10038, "Hardware Revision", "hardware revision"},
        {10039, "Bootloader Revision", "bootloader revision"},
        {10040, "Datum [YYYY-MM-DD hh:mm:ss]", "date [YYYY-MM-DD hh:mm:ss]"},
        {10041, "Slaveadresse", "slave address"},
        {10042, "Fehlermeldung", "error message"},
        {10043, "Wandlerfaktor", "conversion factor"},
        {10044, "reserve", "reserve"},
        {10045, "Status", "status"},
        {10046, "Stromwert [mA]", "current [mA]"},
        {10047, "Gleitender Mittelwert 200ms [mA]", "moving average 200ms [mA]"},
        {10048, "Gleitender Mittelwert 1s [mA]", "moving average 1s [mA]"},
        {10049, "reserve", "reserve"},
        {10050, "reserve", "reserve"},
        {10051, "Frequenz [Hz]", "frequency [Hz]"},
        {10052, "Periodenzähler", "cycle counter"},
        {10053, "Pufferüberlauf", "buffer overflow"},
        {10054, "Ringpuffer Index", "circular buffer index"},
        {10055, "Last Read Index", "last read index"},
        {10056, "Ringpuffer", "circular buffer"},
        {10057, "Com Port ungültig.", "com port invalid"},
        {10058, "CRC passt nicht.", "crc mismatch"},
        {10059, "Slaveadresse/Funktion passt nicht. Fehlercode:",
         "slave address/function mismatch, error code:"},
        {10060, "Keine Verbindung zu Slave.", "no connection to slave"},
        {10061, "Unbekannter Fehler.", "unknown error"},
        {10062, "Änderungen übernommen.", "changes saved"},
        {10063, "Änderungen verworfen.", "changes discarded"},
        {10064, "Datei '%s' konnte nicht geöffnet werden\nFehlercode: %u\n",
         "file '%s' not found\\error: %u\n"},
        {10065, "Tabelle gespeichert.", "list saved"},
        {10066, "Konfiguration gespeichert.", "configuration saved"},
        {10067, "Konfiguration \"%s\" enthält keine Werte.", "configuration \"%s\" has no values"},
        {10068, "Konfiguration \"%s\" nicht gefunden.", "configuration \"%s\" not found"},
        {10069, "Konfiguration geladen.", "configuration loaded"},
        {10070, "Möchten Sie das Fenster wirklich schließen?",
         "are you sure you want to exit the window?"},
        {10071, "Info", "info"},
        {10072, "Über (v. 40357-2263-09)", "about (v. 40357-2263-09)"},
        {10073, "Liste löschen", "delete list"},
        {10074, "Liste speichern", "save list"},
        {10075, "Markierte Einträge löschen", "delete marked entries"},
        {10076, "Markierte Einträge speichern", "save marked entries"},
        {10077, "reserve ausblenden", "hide reserve"},
        {10078, "reserve einblenden", "show reserve"},
        {10079, "Konfiguration", "configuration"},
        {10080, "Speichern", "save"},
        {10081, "Laden", "load"},
        {10082, "Verbindungseinstellungen", "connection settings"},
        {10083, "Gerät", "device"},
        {10084, "Neustarten", "restart"},
        {10085, "KORAVIN Firmware aktualisieren", "update KORAVIN software"},
        {10086, "Neustart erfolgreich", "restart successful"},
        {10087, "Neustart fehlgeschlagen", "restart failed"},
        {10088, "Update erfolgreich", "update successful"},
        {10089, "Update fehlgeschlagen", "update failed"},
        {10090, "Update abgebrochen", "update canceled"},
        {10091, "Updatetool nicht gefunden", "no update tool found"},
        {10092, "Für ein Update darf nur ein Gerät am Bus angeschlossen sein.\nFortsetzen?",
         "only one device is allowed to be connected to the bus.\ncontinue?"},
        {10093, "Einstellungen", "settings"},
        {10094, "Befindet sich das Gerät bereits im Update Modus?\n(Status LED blinkt schnell)",
         "is the update mode enabled?\n(fast flashing status led)"},
        {10095, "KORAVIN", "KORAVIN"},
        {10096, "Slave", "slave"},
        {10097, "Update", "update"},
        {10098, "Erweitertern Gerätesuchlauf starten", "extended search"},
        {10099,
         "Möchten sie wirklich einen erweiterten Gerätesuchlauf starten?\nDie geschätzte Dauer "
         "beträgt: %s min.",
         "are you sure you want to start a extended search?\nthis may take approximately %s min"},
        {10100, "Keine Geräte gefunden.", "no devices found"},
        {10101, "Fortschritt", "progress"},
        {10102, "Alles auswählen", "select all"},
        {10103, "Alles abwählen", "deselect all"},
        {10104, "Geschätzte Dauer: %M:%S min", "estimated time: %M:%S min"},
        {10105, "Bitte Einstellungen überprüfen.",
         "please check your connection settings for errors"},
        {10106, "%i Gerät/e gefunden.", "%i device/s found"},
        {10107, "Bitte einen Com Port auswählen.", "please choose a com port"},
        {10108, "https://www.koravin.example/de/", "https://www.koravin.example/en/"},
        // The live trend of the register list.
        {10200, "Verlauf anzeigen", "show trend"},
        {10201, "Verlauf", "trend"},
        {10202, "KORAVIN Modbus - Verlauf", "KORAVIN Modbus - trend"},
        {10203, "Neueste verfolgen", "follow newest"},
        {10204, "Gesamtansicht", "show all"},
        {10205, "Register", "registers"},
        {10206, "Als PNG speichern", "save as PNG"},
        {10207, "PNG-Bild (*.png)", "PNG image (*.png)"},
        {10208, "Bild gespeichert.", "picture saved"},
        {10209, "Keine Werte", "no values"},
        {10210, "Ringpuffer der Lesung vom %s", "circular buffer of the reading of %s"},
        {10211, "Keine Lesung mit vollständigem Ringpuffer.",
         "no reading with a complete circular buffer"},
        {10212, "Neu seit dem letzten Lesen", "new since last read"},
        {10213, "Abtastwert", "sample"},
        {10214,
         "Mausrad: zoomen, Ziehen: verschieben, rechts Ziehen: Bereich zoomen, Doppelklick: "
         "Gesamtansicht",
         "wheel: zoom, drag: pan, right drag: zoom to range, double click: show all"},
        // Names and descriptions for assistive technology (screen readers, GUI test robots).
        {10250, "Deutsch", "Deutsch"},
        {10251, "English", "English"},
        {10252, "Doppelklick oder Leertaste wechselt die Sprache.",
         "double click or space switches the language"},
        {10253, "KORAVIN Logo", "KORAVIN logo"},
        {10254, "Geräteliste", "device list"},
        {10255, "Doppelklick oder Leertaste öffnet das Gerät.",
         "double click or space opens the device"},
        {10256, "Registerliste", "register list"},
        {10257, "Zykluszeit", "cycle period"},
        {10258, "Warnung", "warning"},
        {10259, "Information", "information"},
        // Files, restart and firmware update.
        {10270, "Die Firmware-Datei gibt es nicht:\n%s", "the firmware file does not exist:\n%s"},
        {10271, "Die Firmware ist keine gewöhnliche Datei:\n%s",
         "the firmware is not a regular file:\n%s"},
        {10272,
         "Neben der Firmware liegt das Updatetool\n%s\nEs wird jetzt als Programm ausgeführt. "
         "Nur fortsetzen, wenn Sie diesem Programm vertrauen.\nAusführen?",
         "the update tool beside the firmware\n%s\nwill be run as a program now. continue only "
         "if you trust this program.\nrun it?"},
        {10273, "(eine Verknüpfung auf %s)", "(a link to %s)"},
        {10274, "Die Datei\n%s\ngibt es noch nicht. Neu anlegen?",
         "file\n%s\ndoes not exist yet. create it?"},
        {10275, "Kein Programm kann das Update-Protokoll öffnen. Es liegt hier:\n%s",
         "no program can open the update log. it is here:\n%s"},
        {10276, "Beim letzten Suchlauf nicht gefunden.", "not found in the last search"},
        {10277, "Gefunden: Das Gerät hat geantwortet.", "found: the device answered"},
        {10278, "Das Gerät hat beim Öffnen nicht richtig geantwortet.",
         "the device did not answer properly when it was opened"},
        {10279,
         "Das Gerät wartet in seinem Update-Modus: Ein Firmware-Update ist nicht fertig "
         "geworden.\nDoppelklick aktualisiert es erneut.",
         "the device waits in its update mode: a firmware update did not finish.\ndouble click "
         "updates it again"},
        // The traffic monitor.
        {10300, "Datenverkehr", "bus traffic"},
        {10301, "Zeit", "time"},
        {10302, "Δ [ms]", "Δ [ms]"},
        {10303, "Port", "port"},
        {10304, "Slave", "slave"},
        {10305, "Funktion", "function"},
        {10306, "Inhalt", "summary"},
        {10307, "Ergebnis", "outcome"},
        {10308, "Antwortzeit [ms]", "round trip [ms]"},
        {10309, "&Pause", "&pause"},
        {10310, "&Leeren", "&clear"},
        {10311, "&Exportieren", "&export"},
        {10312, "&Aufzeichnen", "&record"},
        {10313, "Puffer [Transaktionen]", "buffer [transactions]"},
        {10314, "&Suchen", "&search"},
        {10315, "alle", "all"},
        {10316, "gültig", "valid"},
        {10317, "Ausnahme %1", "exception %1"},
        {10318, "CRC-Fehler", "CRC error"},
        {10319, "falscher Slave oder Funktion", "wrong slave or function"},
        {10320, "keine Antwort", "no answer"},
        {10321, "zu kurz", "short frame"},
        {10322, "Portfehler: %1", "port failure: %1"},
        {10323, "Register %1 lesen (%2)", "read registers %1 (%2)"},
        {10324, "Register %1 schreiben (%2)", "write registers %1 (%2)"},
        {10325, "Identifikation Code %1 ab Objekt %2", "identification code %1 from object %2"},
        {10326, "Funktion %1", "function %1"},
        {10327, "Antwort von Slave %1, Funktion %2", "reply from slave %1, function %2"},
        // The names of the exception codes 1 to 11, one a line (9 has none).
        {10328,
         "unzulässige Funktion\nunzulässige Datenadresse\nunzulässiger Datenwert\nGerätefehler\n"
         "Auftrag angenommen\nGerät beschäftigt\nAuftrag abgelehnt\nSpeicher-Paritätsfehler\n\n"
         "Gateway-Pfad nicht verfügbar\nGateway-Ziel antwortet nicht",
         "illegal function\nillegal data address\nillegal data value\nserver device failure\n"
         "acknowledge\nserver device busy\nnegative acknowledge\nmemory parity error\n\n"
         "gateway path unavailable\ngateway target device failed to respond"},
        {10329, "Anfrage, %1 Bytes", "request, %1 bytes"},
        {10330, "Antwort, %1 Bytes", "reply, %1 bytes"},
        {10331, "CRC stimmt", "CRC correct"},
        {10332, "CRC falsch, richtig wäre %1", "CRC wrong, expected %1"},
        {10333, "Nur gefilterte Zeilen", "filtered rows only"},
        {10334, "Als %1 exportieren...", "export as %1..."},
        {10335, "%1-Datei (*.%2)", "%1 file (*.%2)"},
        {10336, "Aufzeichnung: %1, %2 Transaktionen", "recording: %1, %2 transactions"},
        {10337,
         "Die Aufzeichnung nach\n%1\nist beendet: %2\n%3 Transaktionen aufgezeichnet, %4 nicht. "
         "Der Bus arbeitet weiter.",
         "recording to\n%1\nended: %2\n%3 transactions recorded, %4 not. the bus goes on."},
        {10338, "Neue Datei ab [MB]", "new file from [MB]"},
        {10339, "Anfrage und Antwort, Byte für Byte", "request and reply, byte by byte"},
        // Ports on the network and ports-folder entries (%1 the port's URL or the entry).
        {10340,
         "Der Eintrag %1 ist weder ein Verweis auf eine Schnittstelle noch eine Adresse der Form "
         "rfc2217://Rechner:Port, tcp://Rechner:Port oder mbtcp://Rechner[:Port] (dahinter darf "
         "?latency=MS folgen): \"%2\"",
         "the entry %1 is neither a link to a port nor an address of the form rfc2217://host:port, "
         "tcp://host:port or mbtcp://host[:port] (?latency=MS may follow): \"%2\""},
        {10341, "%1: Der Rechnername ist unbekannt (%2). Stimmt der Name, ist das Netz erreichbar?",
         "%1: the host name is not known (%2). Is the name right, can the network be reached?"},
        {10342,
         "%1: Keine Verbindung (%2). Läuft der Server, stimmen Rechner und Port? Sobald er "
         "erreichbar ist, geht es unter derselben COM-Nummer weiter.",
         "%1: cannot connect (%2). Is the server running, are host and port right? Once it can "
         "be reached, the same COM number works again."},
        {10343,
         "%1: Der Server lehnt die COM-Port-Option (RFC 2217) ab, so lassen sich die "
         "Schnittstellenparameter nicht einstellen. Ist sein Port auf RFC 2217 eingestellt? Einen "
         "Port, der die Daten nur durchreicht, nennt tcp://.",
         "%1: the server refuses the COM port option (RFC 2217), so the line settings cannot be "
         "set. Is its port set to RFC 2217? A port that only passes the data through is named "
         "tcp://."},
        {10344, "%1: Der Server hat nicht rechtzeitig geantwortet (%2).",
         "%1: the server did not answer in time (%2)."},
        {10345, "%1: Der Server hat %2 %3 nicht übernommen, er meldet %4.",
         "%1: the server did not take %2 %3, it reports %4."},
        {10346,
         "%1: Die Verbindung ist abgerissen (%2). Sobald der Server wieder erreichbar ist, geht es "
         "unter derselben COM-Nummer weiter.",
         "%1: the connection was lost (%2). Once the server can be reached again, the same COM "
         "number works again."},
        {10347, "Datenbits", "data bits"},
        {10348, "Löschen des Empfangspuffers", "purging the receive buffer"},
        {10349, "Aushandeln der COM-Port-Option", "negotiating the COM port option"},
        {10350, "vom Server geschlossen", "closed by the server"},
        // Serial failures: what the technician can do.
        {10360,
         "Serielle Schnittstellen dürfen nur Mitglieder der Gruppe \"dialout\" öffnen: sudo "
         "usermod -aG dialout $USER, danach neu anmelden.",
         "Only members of the group \"dialout\" may open serial ports: sudo usermod -aG dialout "
         "$USER, then log in again."},
        {10361,
         "Die Verbindung zur Schnittstelle ist abgerissen: Ist der Adapter abgezogen? Sobald er "
         "wieder steckt, geht es unter derselben COM-Nummer weiter.",
         "The connection to the port was lost: was the adapter unplugged? Once it is back, the "
         "same COM number works again."},
        {10362, "Diese Schnittstelle ist zurzeit nicht vorhanden: Ist der Adapter eingesteckt?",
         "This port is not there at the moment: is the adapter plugged in?"},
        // The command line koravin-cli.
        {10363,
         "Aufruf: koravin-cli BEFEHL --port PORT [Optionen]\n\n"
         "Erledigt die Busarbeit von KORAVIN Modbus ohne Fenster.\n\n"
         "Befehle:\n"
         "  scan            einen Adressbereich mit einer Einstellung absuchen\n"
         "  extended-scan   jede Kombination aus Baudraten, Paritäten und Stop Bits absuchen\n"
         "  identify        Einstellungen und Geräteinformationen von Geräten lesen\n"
         "  read            Register einmal oder zyklisch lesen\n"
         "  write-settings  Adresse, Leitungseinstellungen und Wandlerfaktor schreiben\n"
         "  restart         ein Gerät neu starten\n"
         "  update          neue Firmware mit dem Updatetool laden\n"
         "  help [BEFEHL]   diese Hilfe, oder die eines Befehls\n\n"
         "Optionen jedes Befehls:\n"
         "  --port PORT       COM<n> (über die COM-Zuordnung), ein Gerätepfad (/dev/ttyUSB0)\n"
         "                    oder eine Adresse rfc2217://Rechner:Port bzw. tcp://Rechner:Port\n"
         "                    (?latency=MS: Wartezeit für das Netz)\n"
         "  --format FORMAT   table (Vorgabe am Terminal), csv, json oder jsonl (sonst Vorgabe)\n"
         "  --language de|en  Sprache der Texte (Vorgabe: die der Locale)\n"
         "  --trace[=bytes]   jede Transaktion auf stderr, mit =bytes samt Rahmen\n"
         "  --capture DATEI   jede Transaktion aufzeichnen: .pcap, .jsonl oder .csv\n"
         "  --extra-wait MS   so viel länger auf jede Antwort warten (langsame Umsetzer)\n"
         "  -h, --help        die Optionen eines Befehls\n\n"
         "Rückgabewert: 0 Erfolg, 1 anderer Fehler, 2 falscher Aufruf, 3 Port nicht zu öffnen,\n"
         "4 keine Antwort, 5 Ausnahme oder beschädigte Antwort, 6 Update fehlgeschlagen,\n"
         "129 Terminal geschlossen (SIGHUP), 130 mit Strg+C abgebrochen, 141 Ausgabe\n"
         "geschlossen (etwa head), 143 beendet (SIGTERM). Mehrere Ergebnisse: das schlimmste.\n",
         "Usage: koravin-cli COMMAND --port PORT [options]\n\n"
         "Does the bus work of KORAVIN Modbus without a window.\n\n"
         "Commands:\n"
         "  scan            probe an address range with one set of line settings\n"
         "  extended-scan   probe every combination of baud rates, parities and stop bits\n"
         "  identify        read devices' settings and identification\n"
         "  read            read registers once or cyclically\n"
         "  write-settings  write a device's address, line settings and conversion factor\n"
         "  restart         restart a device\n"
         "  update          load new firmware through the update tool\n"
         "  help [COMMAND]  this help, or a command's\n\n"
         "Options of every command:\n"
         "  --port PORT       COM<n> (through the COM map), a device path (/dev/ttyUSB0) or an\n"
         "                    address rfc2217://host:port or tcp://host:port (?latency=MS: the\n"
         "                    network's wait)\n"
         "  --format FORMAT   table (default on a terminal), csv, json or jsonl (default else)\n"
         "  --language de|en  the language of the texts (default: the locale's)\n"
         "  --trace[=bytes]   each transaction on stderr, with =bytes its frames too\n"
         "  --capture FILE    record every transaction: .pcap, .jsonl or .csv\n"
         "  --extra-wait MS   wait that much longer for every reply (slow converters)\n"
         "  -h, --help        the options of a command\n\n"
         "Exit status: 0 success, 1 other failure, 2 bad command line, 3 port cannot be opened,\n"
         "4 no answer, 5 exception or damaged reply, 6 update failed, 129 terminal closed\n"
         "(SIGHUP), 130 interrupted by Ctrl+C, 141 output closed (as by head), 143 terminated\n"
         "(SIGTERM). Several results: the worst.\n"},
        {10364,
         "Aufruf: koravin-cli scan --port PORT... --baud B --parity P --stop S [--from N] [--to "
         "N]\n\n"
         "Fragt jede Adresse von --from bis --to (Vorgabe 1 bis 248) mit einer Einstellung ab\n"
         "und listet jedes Gerät, das antwortet. Mehrere Ports (--port mehrmals oder\n"
         "--ports-file) werden gleichzeitig abgesucht.\n\n"
         "  --baud B      4800, 9600, 19200, 57600 oder 115200\n"
         "  --parity P    even, none (oder no) oder odd\n"
         "  --stop S      1 oder 2\n"
         "  --from N, --to N  Slaveadressen von 1 bis 248\n"
         "  --ports-file DATEI  ein Port oder eine Adresse je Zeile (# für Kommentare)\n",
         "Usage: koravin-cli scan --port PORT... --baud B --parity P --stop S [--from N] [--to "
         "N]\n\n"
         "Probes every address from --from to --to (default 1 to 248) with one set of line\n"
         "settings and lists every device that answers. Several ports (--port more than once\n"
         "or --ports-file) are scanned at the same time.\n\n"
         "  --baud B      4800, 9600, 19200, 57600 or 115200\n"
         "  --parity P    even, none (or no) or odd\n"
         "  --stop S      1 or 2\n"
         "  --from N, --to N  slave addresses from 1 to 248\n"
         "  --ports-file FILE  a port or address a line (# starts a comment)\n"},
        {10365,
         "Aufruf: koravin-cli extended-scan --port PORT... [--baud LISTE] [--parity LISTE]\n"
         "                                  [--stop LISTE] [--from N] [--to N]\n\n"
         "Fragt den Adressbereich mit jeder Kombination der Listen ab (Vorgabe: alle\n"
         "Baudraten, Paritäten und Stop Bits) und zeigt vorher die geschätzte Dauer.\n"
         "Eine Liste trennt ihre Werte mit Kommas: --baud 9600,19200 --parity even,odd.\n"
         "Mehrere Ports (--port mehrmals oder --ports-file) werden gleichzeitig abgesucht.\n\n"
         "  --baud LISTE    aus 4800, 9600, 19200, 57600, 115200\n"
         "  --parity LISTE  aus even, none, odd\n"
         "  --stop LISTE    aus 1, 2\n"
         "  --from N, --to N  Slaveadressen von 1 bis 248, für jede Baudrate\n"
         "  --ports-file DATEI  ein Port oder eine Adresse je Zeile\n",
         "Usage: koravin-cli extended-scan --port PORT... [--baud LIST] [--parity LIST]\n"
         "                                  [--stop LIST] [--from N] [--to N]\n\n"
         "Probes the address range with every combination of the lists (default: every baud\n"
         "rate, parity and stop bits) and shows the estimated time first.\n"
         "A list separates its values by commas: --baud 9600,19200 --parity even,odd.\n"
         "Several ports (--port more than once or --ports-file) are scanned at the same time.\n\n"
         "  --baud LIST    of 4800, 9600, 19200, 57600, 115200\n"
         "  --parity LIST  of even, none, odd\n"
         "  --stop LIST    of 1, 2\n"
         "  --from N, --to N  slave addresses from 1 to 248, for every baud rate\n"
         "  --ports-file FILE  a port or address a line\n"},
        {10366,
         "Aufruf: koravin-cli identify --port PORT... --slave LISTE --baud B --parity P --stop "
         "S\n\n"
         "Liest die Einstellungen (Register 0 bis 4) und die Geräteinformationen jedes Geräts,\n"
         "wie das Registerfenster beim Öffnen. --slave 1,7,32-40 nennt mehrere Geräte; mehrere\n"
         "Ports (--port mehrmals oder --ports-file) werden gleichzeitig gelesen.\n",
         "Usage: koravin-cli identify --port PORT... --slave LIST --baud B --parity P --stop S\n\n"
         "Reads the settings (registers 0 to 4) and the device information of each device, as\n"
         "the register window does when it opens. --slave 1,7,32-40 names several devices;\n"
         "several ports (--port more than once or --ports-file) are read at the same time.\n"},
        {10367,
         "Aufruf: koravin-cli read --port PORT --slave LISTE --baud B --parity P --stop S\n"
         "                         [--start A] [--count N] [--interval MS] [--samples K]\n"
         "                         [--layout lines|wide] [--raw] [--hex] [--exit-on-loss]\n\n"
         "Liest --count Register ab --start (Vorgabe 4 und bis Register 76) einmal, oder\n"
         "zyklisch mit --interval (Vorgabe 1000 ms, mindestens die Zykluszeit der Baudrate je\n"
         "Gerät) bis --samples Lesungen genommen sind oder Strg+C drückt. Geht der Port\n"
         "verloren, wird es jede Zykluszeit neu versucht (--exit-on-loss: Ende mit 3).\n\n"
         "  --start A      Registeradresse von 0 bis 65535\n"
         "  --count N      1 bis 125\n"
         "  --interval MS  Zykluszeit in Millisekunden\n"
         "  --samples K    Anzahl der Lesungen je Gerät\n"
         "  --layout L     am Terminal: lines (ein Register je Zeile) oder wide (eine Zeile)\n"
         "  --raw, --hex   Werte ohne Umrechnung, oder hexadezimal\n",
         "Usage: koravin-cli read --port PORT --slave LIST --baud B --parity P --stop S\n"
         "                         [--start A] [--count N] [--interval MS] [--samples K]\n"
         "                         [--layout lines|wide] [--raw] [--hex] [--exit-on-loss]\n\n"
         "Reads --count registers from --start (default 4 and up to register 76) once, or\n"
         "cyclically every --interval (default 1000 ms, at least the baud rate's cycle period\n"
         "a device) until --samples readings are taken or Ctrl+C is pressed. A lost port is\n"
         "tried again every period (--exit-on-loss: end with 3).\n\n"
         "  --start A      register address from 0 to 65535\n"
         "  --count N      1 to 125\n"
         "  --interval MS  the cycle period in milliseconds\n"
         "  --samples K    the number of readings of each device\n"
         "  --layout L     on a terminal: lines (a register a line) or wide (a reading a row)\n"
         "  --raw, --hex   values as the registers hold them, or in hex\n"},
        {10368,
         "Aufruf: koravin-cli write-settings --port PORT --slave LISTE --baud B --parity P\n"
         "           --stop S [--new-slave N] [--new-baud B] [--new-parity P] [--new-stop S]\n"
         "           [--new-factor F]\n\n"
         "Liest die Einstellungen jedes Geräts, schreibt die neuen (was nicht genannt ist,\n"
         "bleibt) und folgt dem Gerät, wenn es bestätigt. --new-slave gilt für ein Gerät.\n\n"
         "  --new-factor F  Wandlerfaktor von 0 bis 65535\n",
         "Usage: koravin-cli write-settings --port PORT --slave LIST --baud B --parity P\n"
         "           --stop S [--new-slave N] [--new-baud B] [--new-parity P] [--new-stop S]\n"
         "           [--new-factor F]\n\n"
         "Reads each device's settings, writes the new ones (what is not named stays) and\n"
         "follows the device when it confirms. --new-slave is for one device.\n\n"
         "  --new-factor F  conversion factor from 0 to 65535\n"},
        {10369,
         "Aufruf: koravin-cli restart --port PORT --slave N --baud B --parity P --stop S\n\n"
         "Startet das Gerät neu (Register 257).\n",
         "Usage: koravin-cli restart --port PORT --slave N --baud B --parity P --stop S\n\n"
         "Restarts the device (register 257).\n"},
        {10370,
         "Aufruf: koravin-cli update --port PORT --slave N --baud B --parity P --stop S\n"
         "           --firmware DATEI --yes [--tool PFAD] [--in-update-mode]\n\n"
         "Schaltet das Gerät in seinen Update-Modus, startet das Updatetool mit der Firmware und\n"
         "beurteilt sein Protokoll (neben der Firmware).\n\n"
         "  --firmware DATEI  die Firmware, eine gewöhnliche Datei\n"
         "  --yes             bestätigt: nur dieses Gerät ist am Bus angeschlossen\n"
         "  --tool PFAD       das Updatetool; eines neben der Firmware läuft nur so genannt\n"
         "  --in-update-mode  das Gerät wartet schon im Update-Modus (Status-LED blinkt schnell)\n",
         "Usage: koravin-cli update --port PORT --slave N --baud B --parity P --stop S\n"
         "           --firmware FILE --yes [--tool PATH] [--in-update-mode]\n\n"
         "Switches the device into its update mode, starts the update tool with the firmware\n"
         "and judges its log (beside the firmware).\n\n"
         "  --firmware FILE   the firmware, a regular file\n"
         "  --yes             confirms that only this device is connected to the bus\n"
         "  --tool PATH       the update tool; one beside the firmware runs only named so\n"
         "  --in-update-mode  the device waits in its update mode already (fast flashing led)\n"},
        {10371, "unbekannter Befehl \"%s\"", "unknown command \"%s\""},
        {10372, "unbekannte Option %s", "unknown option %s"},
        {10373, "Option %s braucht einen Wert", "option %s needs a value"},
        {10374, "Option %s: \"%s\" geht nicht, erlaubt ist %s",
         "option %s: \"%s\" is not accepted, it takes %s"},
        {10375, "eine Slaveadresse von 1 bis 248", "a slave address from 1 to 248"},
        {10376, "4800, 9600, 19200, 57600 oder 115200", "4800, 9600, 19200, 57600 or 115200"},
        {10377, "even, none oder odd", "even, none or odd"},
        {10378, "1 oder 2", "1 or 2"},
        {10379, "eine Anzahl von 1 bis 125", "a count from 1 to 125"},
        {10380, "eine Registeradresse von 0 bis 65535, bis zum Ende des Bereichs",
         "a register address from 0 to 65535, to the end of the range"},
        {10381, "Millisekunden von 1 bis 86400000", "milliseconds from 1 to 86400000"},
        {10382, "eine Anzahl ab 1", "a count from 1"},
        {10383, "table, csv, json oder jsonl", "table, csv, json or jsonl"},
        {10384, "de oder en", "de or en"},
        {10385,
         "COM1 bis COM254, den Pfad eines Geräts (/dev/ttyUSB0) oder eine Adresse "
         "rfc2217://Rechner:Port, tcp://Rechner:Port bzw. mbtcp://Rechner[:Port]",
         "COM1 to COM254, the path of a device (/dev/ttyUSB0) or an address rfc2217://host:port, "
         "tcp://host:port or mbtcp://host[:port]"},
        {10386, "Option %s fehlt", "option %s is missing"},
        {10387, "--from %i liegt über --to %i", "--from %i is above --to %i"},
        {10388, "Option %s ist doppelt angegeben", "option %s is given twice"},
        {10389,
         "Wenigstens eine der Optionen --new-slave, --new-baud, --new-parity, --new-stop, "
         "--new-factor angeben",
         "give at least one of --new-slave, --new-baud, --new-parity, --new-stop, --new-factor"},
        {10390,
         "Neben der Firmware liegt das Updatetool\n%s\nEs wird nur ausgeführt, wenn es mit --tool "
         "genannt ist.",
         "the update tool beside the firmware\n%s\nruns only when it is named with --tool"},
        {10391, "Das Updatetool kennt Schnittstellen nur als COM-Nummer; %s hat keine.",
         "the update tool knows ports by COM number only; %s has none"},
        {10392,
         "Für ein Update darf nur ein Gerät am Bus angeschlossen sein: mit --yes bestätigen.",
         "only one device is allowed to be connected to the bus: confirm with --yes"},
        {10393, "Mehr mit \"koravin-cli %s --help\".", "try \"koravin-cli %s --help\""},
        {10394, "Update-Protokoll: %s", "update log: %s"},
        {10395,
         "Wartet das Gerät schon in seinem Update-Modus (Status LED blinkt schnell), dann mit "
         "--in-update-mode.",
         "if the update mode is enabled already (fast flashing status led), add --in-update-mode"},
        {10396, "Die Zykluszeit ist bei %i Baud mindestens %i ms.",
         "the cycle period at %i baud is at least %i ms"},
        {10397, "Das Updatetool ist keine ausführbare Datei: %s",
         "the update tool is not an executable file: %s"},
        {10398, "eine Zahl von 0 bis 65535", "a number from 0 to 65535"},
        {10400, "unerwartetes Argument \"%s\"", "unexpected argument \"%s\""},
        {10401,
         "Befehl fehlt: scan, extended-scan, identify, read, write-settings, restart oder update",
         "a command is missing: scan, extended-scan, identify, read, write-settings, restart or "
         "update"},
        {10402, "Slaveadressen von 1 bis 248, als Liste (1,7,32-40)",
         "slave addresses from 1 to 248, as a list (1,7,32-40)"},
        {10403, "lines oder wide", "lines or wide"},
        {10404, "--new-slave gilt nur für ein Gerät: eine Slaveadresse mit --slave angeben",
         "--new-slave is for one device only: give one slave address with --slave"},
        {10405, "nichts oder bytes (--trace=bytes)", "nothing or bytes (--trace=bytes)"},
        {10406, "eine Datei mit der Endung .pcap, .jsonl oder .csv",
         "a file ending in .pcap, .jsonl or .csv"},
        {10407, "Millisekunden von 0 bis 60000", "milliseconds from 0 to 60000"},
        {10408, "Die Aufzeichnung %s lässt sich nicht anlegen: %s",
         "cannot create the capture %s: %s"},
        {10409,
         "Die Aufzeichnung nach %s ist beendet: %s. %s Transaktionen aufgezeichnet, %s nicht.",
         "the capture to %s ended: %s; %s transactions recorded, %s not"},
        {10410, "Die Ausgabe lässt sich nicht schreiben: %s", "cannot write the output: %s"},
        {10411, "Port %s ist doppelt angegeben", "port %s is given twice"},
        {10412, "Die Portliste %s lässt sich nicht lesen: %s", "cannot read the port list %s: %s"},
        {10413, "%s, Zeile %s: %s", "%s, line %s: %s"},
        {10414, "Die Portliste %s nennt keinen Port", "the port list %s names no port"},
        {10415, "Neuer Versuch alle %s ms.", "trying again every %s ms"},
        {10416, "%s: Die Schnittstelle ist wieder da.", "%s: the port is back"},
        {10417, "Die Zykluszeit ist für %s Geräte bei %s Baud mindestens %s ms.",
         "the cycle period for %s devices at %s baud is at least %s ms"},
        {10418,
         "Strg+C: Das Updatetool arbeitet allein weiter, sein Ende wird abgewartet. Ein zweites "
         "Strg+C lässt es weiterlaufen.",
         "Ctrl+C: the update tool goes on by itself; waiting for its end (Ctrl+C again leaves it "
         "running)"},
        {10419,
         "Das Gerät wartet in seinem Update-Modus: sobald das Updatetool laufen kann, mit "
         "--in-update-mode wiederholen.",
         "the device waits in its update mode: once the update tool can run, repeat with "
         "--in-update-mode"},
        {10420, "Register", "register"},
        {10421, "Datum [YYYY-MM-DD hh:mm:ss.sss]", "date [YYYY-MM-DD hh:mm:ss.sss]"},
        {10422,
         "Das Updatetool läuft weiter; sein Protokoll: %s. Bis es endet, kann das Gerät in seinem "
         "Update-Modus sein.",
         "the update tool was left running; its log: %s. Until it ends, the device may be in its "
         "update mode."},
        {10423, "%s ist das Terminal dieser Sitzung, kein Bus",
         "%s is this session's terminal, not a bus"},
        {10424, "Option %s: \"%s\" geht nicht: %s", "option %s: \"%s\" is not accepted: %s"},
        // Modbus TCP gateways (%1 the port's URL).
        {10450,
         "%1: Der Server spricht kein Modbus TCP. Einen Port, der die Daten nur durchreicht, nennt "
         "tcp://, einen RFC-2217-Server rfc2217://.",
         "%1: the server does not speak Modbus TCP. A port that only passes the data through is "
         "named tcp://, an RFC 2217 server rfc2217://."},
        {10451,
         "%1: Ein Modbus-TCP-Gateway reicht nur Modbus-Anfragen weiter, nicht die Leitung selbst, "
         "die ein Firmware-Update braucht. Das Gerät direkt oder über rfc2217:// anschließen.",
         "%1: a Modbus TCP gateway passes on Modbus requests only, not the line itself that a "
         "firmware update needs. Connect the device directly or through rfc2217://."},
        // Ports on the network in the extended scan (%1 the port's URL).
        {10452,
         "Die Durchgänge, die diese Einstellung brauchen, werden übersprungen; die Suche "
         "geht mit den übrigen weiter.",
         "the passes that need this setting are skipped; the search goes on with the others."},
        {10453,
         "%1 ist ein Gateway mit fest eingestellter Leitung: Jeder Durchgang erreicht dieselbe "
         "Leitung, ein Gerät antwortet in jedem Durchgang, gleich welche Einstellungen er "
         "versucht.",
         "%1 is a gateway with a fixed line: every pass reaches the same line, and a device "
         "answers in every pass, whatever settings it tries."},
        {10454,
         "%1 ist ein Modbus-TCP-Gateway mit fest eingestellter Leitung: Die Suche fragt jede "
         "Adresse nur einmal ab, in einem Durchgang mit den Einstellungen der ersten Zeile.",
         "%1 is a Modbus TCP gateway with a fixed line: the search asks each address once, in one "
         "pass with the settings of the first row."},
        {10455, "%1: Der Server hat die Verbindung geschlossen, seine Meldung: \"%2\"",
         "%1: the server closed the connection, saying \"%2\""},
        {10456,
         "%1: Der Server sendet ohne Pause, weit mehr als ein Gerät antwortet; was nicht passte, "
         "wurde verworfen.",
         "%1: the server sends without pause, far more than a device answers; what did not fit "
         "was dropped."},
        // The traffic monitor's files: why a recording or an export failed (beside the system's
        // own message for other reasons), and how it went.
        {10500, "Das Programm, das die Aufzeichnung liest, hat aufgehört.",
         "the program reading the recording has stopped"},
        {10501, "Kein Programm liest aus dieser Pipe.", "no program is reading from this pipe"},
        {10502, "Die Datei oder ihr Ordner wurde gelöscht.", "the file or its folder was removed"},
        {10503, "Das Programm, das die Datei liest, nimmt nichts mehr an.",
         "the program reading the file takes nothing"},
        {10504, "Die Aufzeichnung nach\n%1\nkonnte nicht beginnen: %2",
         "recording to\n%1\ncould not begin: %2"},
        {10505, "Der Export nach\n%1\nist misslungen: %2", "export to\n%1\nfailed: %2"},
        {10506, "%1 Transaktionen exportiert nach\n%2", "%1 transactions exported to\n%2"},
        {10507,
         "Aufzeichnung: %1, %2 Transaktionen, %3 warten auf das lesende Programm, %4 verloren",
         "recording: %1, %2 transactions, %3 waiting for the reading program, %4 lost"},
        // The filters' labels, with their keys.
        {10508, "Sla&ve", "sla&ve"},
        {10509, "&Funktion", "&function"},
        {10510, "Er&gebnis", "&outcome"},
        // Bytes that had arrived unasked, discarded before a request: the outcome, the summary.
        {10511, "Eingang verworfen", "input discarded"},
        {10512, "%1 Bytes vor der Anfrage verworfen", "%1 bytes discarded before the request"},
    };
    // Returns a reference to the static vector rather than a copy, so calling this on every lookup
    // costs nothing beyond the first construction. Views and pointers taken into the entries' text
    // stay valid for as long as the table itself exists.
    return table;
}

} // namespace koravin

namespace koravin {

// Looks up a text by its number and returns the German or the English wording. The result is a
// view, not an owned string. It refers to text held by the static table, so a caller can keep it
// beyond this call without copying. A caller that needs a terminated C string or a string it can
// change must make its own copy. A number that is not in the table yields an empty view instead of
// an error. Every entry shown has non-empty text in both languages, so an empty result always
// means the number was not found.
std::string_view TextOf(int number, LanguageId language) {
    // Takes the table by const reference. The first TextOf call in the program therefore also
    // triggers the one-time construction of the table in StringTable.
    const auto& table = StringTable();
    // lower_bound uses the default ranges::less comparison on each entry's number, reached through
    // the member pointer as a projection. It finds the first entry whose number is not below the
    // requested one, with a logarithmic number of comparisons over the sorted vector. Example: for
    // 10003 it lands on the entry 10003. For 10399, which has no entry, it lands on 10400, the
    // next number above. For any number above 10512 it returns table.end().
    const auto it = std::ranges::lower_bound(table, number, {}, &TextEntry::number);
    // Both cases must be rejected before the entry is read. end() means the number is above every
    // entry, and dereferencing it would be undefined behaviour. A different number means the
    // request fell into a gap, as in the 10399 example, where the iterator points at 10400.
    // Without the second test, a caller asking for a missing number would silently get the next
    // text in the table.
    if (it == table.end() || it->number != number)
        return {};
    // Only a language whose primary part equals kPrimaryGerman gets the German column. Every other
    // language, including ones the table has no column for, falls back to English. Example: for
    // 10003, a German language id returns "Com Port", and any other id returns "com port". The
    // choice is made again on every call, so switching the language at run time affects the next
    // lookup without rebuilding anything.
    return PrimaryLanguageOf(language) == kPrimaryGerman ? it->german : it->english;
}

} // namespace koravin
