<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name></name>
    <message id="101">
        <source>Touch Screen Information</source>
        <translation>Sensorbildschirm Information</translation>
    </message>
    <message id="102">
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message id="103">
        <source>&amp;Change</source>
        <translation>$00C4$&amp;ndern</translation>
    </message>
    <message id="104">
        <source>I&amp;dentifier</source>
        <translation>&amp;Kennung</translation>
    </message>
    <message id="105">
        <source>Support Resistive</source>
        <translation>Unterst$00FC$tzt resistive Technik</translation>
    </message>
    <message id="106">
        <source>&amp;Apply</source>
        <translation>$00DC$&amp;bernehmen</translation>
    </message>
    <message id="107">
        <source>Close(&amp;X)</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message id="108">
        <source>&amp;Info.</source>
        <translation>&amp;Info</translation>
    </message>
    <message id="109">
        <source>Setting</source>
        <translation>Einstellungen</translation>
    </message>
    <message id="110">
        <source>Cursor</source>
        <translation>Zeiger</translation>
    </message>
    <message id="111">
        <source>Sound &amp;&amp; Drawing</source>
        <translation>Ton &amp;&amp; Zeichnen</translation>
    </message>
    <message id="112">
        <source>Display</source>
        <translation>Anzeige</translation>
    </message>
    <message id="113">
        <source>Buttion Select Window</source>
        <translation>Maustasten-Auswahlfenster</translation>
    </message>
    <message id="114">
        <source>&amp;Show</source>
        <translation>&amp;Anzeigen</translation>
    </message>
    <message id="115">
        <source>&amp;Hide</source>
        <translation>A&amp;usblenden</translation>
    </message>
    <message id="116">
        <source>A&amp;uto-launch after Booting</source>
        <translation>A&amp;utostart nach dem Hochfahren</translation>
    </message>
    <message id="117">
        <source>&amp;DblClick.</source>
        <translation>&amp;Doppelklick</translation>
    </message>
    <message id="118">
        <source>Cali&amp;b.</source>
        <translation>&amp;Kalibrieren</translation>
    </message>
    <message id="119">
        <source>Calib(&amp;25p)</source>
        <translation>Kalibrieren (&amp;25 P.)</translation>
    </message>
    <message id="120">
        <source>Fine-Offset</source>
        <translation>Feinkorrektur</translation>
    </message>
    <message id="121">
        <source>Touch-Mouse Event Mode</source>
        <translation>Touch-Maus-Ereignismodus</translation>
    </message>
    <message id="122">
        <source>Press, Release and Move </source>
        <translation>Dr$00FC$cken, Loslassen, Bewegen </translation>
    </message>
    <message id="123">
        <source>Button Mode(Click)</source>
        <translation>Maustastenmodus (Klick)</translation>
    </message>
    <message id="124">
        <source>Click </source>
        <translation>Klick </translation>
    </message>
    <message id="125">
        <source>etc.</source>
        <translation>Sonstiges</translation>
    </message>
    <message id="126">
        <source>Show icon in tray area(&amp;N) </source>
        <translation>Symbol im I&amp;nfobereich anzeigen </translation>
    </message>
    <message id="127">
        <source>Select Degree</source>
        <translation>Winkel ausw$00E4$hlen</translation>
    </message>
    <message id="128">
        <source>Standard</source>
        <translation>Normal</translation>
    </message>
    <message id="129">
        <source>No Response from Touch Device.</source>
        <translation>Keine Antwort vom Tastger$00E4$t</translation>
    </message>
    <message id="130">
        <source>Select Action </source>
        <translation>Aktion ausw$00E4$hlen </translation>
    </message>
    <message id="131">
        <source>N&amp;o-Sound </source>
        <translation>&amp;Ohne Ton </translation>
    </message>
    <message id="132">
        <source>Advanced Setting</source>
        <translation>Erweiterte Einstellungen</translation>
    </message>
    <message id="133">
        <source>&amp;Frequency</source>
        <translation>&amp;Frequenz</translation>
    </message>
    <message id="134">
        <source>&amp;Duration </source>
        <translation>&amp;Dauer </translation>
    </message>
    <message id="135">
        <source>D&amp;efault</source>
        <translation>S&amp;tandard</translation>
    </message>
    <message id="136">
        <source>Select Monitor where Touch located.</source>
        <translation>Monitor mit dem Touchscreen ausw$00E4$hlen.</translation>
    </message>
    <message id="137">
        <source>Screen Resolution</source>
        <translation>Bildschirmaufl$00F6$sung</translation>
    </message>
    <message id="138">
        <source>Screen Color</source>
        <translation>Farbtiefe</translation>
    </message>
    <message id="139">
        <source>Configuration</source>
        <translation>Konfiguration</translation>
    </message>
    <message id="140">
        <source>Press the target with your finger or stylus pen until it flickers.</source>
        <translation>Dr$00FC$cken Sie mit dem Finger oder dem Stift auf das Ziel, bis es blinkt.</translation>
    </message>
    <message id="141">
        <source>Center</source>
        <translation>Mitte</translation>
    </message>
    <message id="142">
        <source>Press any Key to Exit.(Remaining Time  %d sec)</source>
        <translation>Zum Beenden eine beliebige Taste dr$00FC$cken. (Verbleibende Zeit: %d s)</translation>
    </message>
    <message id="143">
        <source>Calibration Information </source>
        <translation>Kalibrierungsinformationen </translation>
    </message>
    <message id="144">
        <source>Calibration is successful</source>
        <translation>Kalibrierung erfolgreich</translation>
    </message>
    <message id="145">
        <source>Calibration is failed.</source>
        <translation>Kalibrierung fehlgeschlagen.</translation>
    </message>
    <message id="146">
        <source>DoubeClick Option </source>
        <translation>Doppelklick-Optionen </translation>
    </message>
    <message id="147">
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message id="148">
        <source>Width</source>
        <translation>Breite</translation>
    </message>
    <message id="149">
        <source>Height</source>
        <translation>H$00F6$he</translation>
    </message>
    <message id="150">
        <source>Area</source>
        <translation>Bereich</translation>
    </message>
    <message id="151">
        <source>Example</source>
        <translation>Beispiel</translation>
    </message>
    <message id="152">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="153">
        <source>Device</source>
        <translation>Ger$00E4$t</translation>
    </message>
    <message id="154">
        <source>Model</source>
        <translation>Modell</translation>
    </message>
    <message id="155">
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message id="156">
        <source>Csum</source>
        <translation>Pr$00FC$fsumme</translation>
    </message>
    <message id="157">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="158">
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message id="159">
        <source>Frame Error Data occurs</source>
        <translation>Fehlerhafte Datenrahmen empfangen</translation>
    </message>
    <message id="160">
        <source>Data Timeover occurs .</source>
        <translation>Zeit$00FC$berschreitung beim Datenempfang.</translation>
    </message>
    <message id="161">
        <source>IO-Device is ambiguous.</source>
        <translation>E/A-Ger$00E4$t ist nicht eindeutig.</translation>
    </message>
    <message id="162">
        <source>List and Collection is not same..</source>
        <translation>Liste und Sammlung stimmen nicht $00FC$berein..</translation>
    </message>
    <message id="163">
        <source>Cannot find.</source>
        <translation>Nicht gefunden.</translation>
    </message>
    <message id="164">
        <source>While loading Touch-settings(reg), Invalid device input string..</source>
        <translation>Beim Laden der Touch-Einstellungen (Registrierung): ung$00FC$ltige Ger$00E4$te-Eingabezeichenfolge..</translation>
    </message>
    <message id="165">
        <source>While saveing Touch-settings, Invalid "Device Input String"</source>
        <translation>Beim Speichern der Touch-Einstellungen: ung$00FC$ltige $201E$Ger$00E4$te-Eingabezeichenfolge“</translation>
    </message>
    <message id="166">
        <source>Cannot apply the change!</source>
        <translation>Die $00C4$nderung kann nicht $00FC$bernommen werden!</translation>
    </message>
    <message id="167">
        <source>System Info.</source>
        <translation>Systeminfo</translation>
    </message>
    <message id="168">
        <source>Current Display-Device is ambiguous!</source>
        <translation>Aktuelles Anzeigeger$00E4$t ist nicht eindeutig!</translation>
    </message>
    <message id="169">
        <source>Change the selected device to the Active-Device?</source>
        <translation>Ausgew$00E4$hltes Ger$00E4$t zum aktiven Ger$00E4$t machen?</translation>
    </message>
    <message id="170">
        <source>Point</source>
        <translation>Pkt.</translation>
    </message>
    <message id="171">
        <source>Input</source>
        <translation>eingeben</translation>
    </message>
    <message id="172">
        <source>Device-Identifier(String)</source>
        <translation>Ger$00E4$tekennung (Zeichenfolge)</translation>
    </message>
    <message id="173">
        <source>English</source>
        <translation>Deutsch</translation>
    </message>
    <message id="174">
        <source>Nelvacorde USB(Resistive)</source>
        <translation>Nelvacorde USB (resistiv)</translation>
    </message>
    <message id="175">
        <source>Press</source>
        <translation>Dr$00FC$cken</translation>
    </message>
    <message id="176">
        <source>Rotation</source>
        <translation>Drehung</translation>
    </message>
    <message id="177">
        <source>Cursor</source>
        <translation>Zeiger</translation>
    </message>
    <message id="178">
        <source>Release</source>
        <translation>Loslassen</translation>
    </message>
    <message id="179">
        <source>Nelvacorde USB(RS) Configuration</source>
        <translation>Nelvacorde USB(RS) Konfiguration</translation>
    </message>
    <message id="180">
        <source>&amp;Display</source>
        <translation>&amp;Anzeige</translation>
    </message>
    <message id="181">
        <source>Dra&amp;wing</source>
        <translation>&amp;Zeichnen</translation>
    </message>
    <message id="182">
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message id="183">
        <source>Calibration</source>
        <translation>Kalibrierung</translation>
    </message>
    <message id="184">
        <source>Found the unknown device.</source>
        <translation>Unbekanntes Ger$00E4$t gefunden.</translation>
    </message>
    <message id="185">
        <source>Not found Touch-Info.</source>
        <translation>Keine Touch-Informationen gefunden.</translation>
    </message>
    <message id="186">
        <source>Changing Active-Device is failed.</source>
        <translation>Wechsel des aktiven Ger$00E4$ts fehlgeschlagen.</translation>
    </message>
    <message id="187">
        <source>Touch-Calibration is necessary.</source>
        <translation>Touch-Kalibrierung erforderlich.</translation>
    </message>
    <message id="188">
        <source>USB Configuration</source>
        <translation>USB-Konfiguration</translation>
    </message>
    <message id="189">
        <source>A&amp;pply</source>
        <translation>$00DC$be&amp;rnehmen</translation>
    </message>
    <message id="190">
        <source>Drawing Test</source>
        <translation>Zeichentest</translation>
    </message>
    <message id="191">
        <source>DoubleClick</source>
        <translation>Doppelklick</translation>
    </message>
    <message id="192">
        <source>I&amp;dentify</source>
        <translation>I&amp;dentifizieren</translation>
    </message>
    <message id="193">
        <source>Release the Target!</source>
        <translation>Ziel loslassen!</translation>
    </message>
    <message id="194">
        <source>Failed to save Calibration Data!</source>
        <translation>Kalibrierungsdaten konnten nicht gespeichert werden!</translation>
    </message>
    <message id="195">
        <source>Failed to save Touch-Setting!</source>
        <translation>Touch-Einstellungen konnten nicht gespeichert werden!</translation>
    </message>
    <message id="196">
        <source>Several functions can be tested using this tool, including touch pointing, drawing, etc.</source>
        <translation>Mit diesem Werkzeug lassen sich mehrere Funktionen testen, etwa das Zeigen per Touch und das Zeichnen.</translation>
    </message>
</context>
</TS>
