<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name></name>
    <message id="101">
        <source>Touch Screen Information</source>
        <translation>Touch Screen Information</translation>
    </message>
    <message id="102">
        <source>Active</source>
        <translation>Active</translation>
    </message>
    <message id="103">
        <source>&amp;Change</source>
        <translation>&amp;Change</translation>
    </message>
    <message id="104">
        <source>I&amp;dentifier</source>
        <translation>I&amp;dentifier</translation>
    </message>
    <message id="105">
        <source>Support Resistive</source>
        <translation>Support Resistive</translation>
    </message>
    <message id="106">
        <source>&amp;Apply</source>
        <translation>&amp;Apply</translation>
    </message>
    <message id="107">
        <source>Close(&amp;X)</source>
        <translation>Close(&amp;X)</translation>
    </message>
    <message id="108">
        <source>&amp;Info.</source>
        <translation>&amp;Info.</translation>
    </message>
    <message id="109">
        <source>Setting</source>
        <translation>Setting</translation>
    </message>
    <message id="110">
        <source>Cursor</source>
        <translation>Cursor</translation>
    </message>
    <message id="111">
        <source>Sound &amp;&amp; Drawing</source>
        <translation>Sound &amp;&amp; Drawing</translation>
    </message>
    <message id="112">
        <source>Display</source>
        <translation>Display</translation>
    </message>
    <message id="113">
        <source>Buttion Select Window</source>
        <translation>Buttion Select Window</translation>
    </message>
    <message id="114">
        <source>&amp;Show</source>
        <translation>&amp;Show</translation>
    </message>
    <message id="115">
        <source>&amp;Hide</source>
        <translation>&amp;Hide</translation>
    </message>
    <message id="116">
        <source>A&amp;uto-launch after Booting</source>
        <translation>A&amp;uto-launch after Booting</translation>
    </message>
    <message id="117">
        <source>&amp;DblClick.</source>
        <translation>&amp;DblClick.</translation>
    </message>
    <message id="118">
        <source>Cali&amp;b.</source>
        <translation>Cali&amp;b.</translation>
    </message>
    <message id="119">
        <source>Calib(&amp;25p)</source>
        <translation>Calib(&amp;25p)</translation>
    </message>
    <message id="120">
        <source>Fine-Offset</source>
        <translation>Fine-Offset</translation>
    </message>
    <message id="121">
        <source>Touch-Mouse Event Mode</source>
        <translation>Touch-Mouse Event Mode</translation>
    </message>
    <message id="122">
        <source>Press, Release and Move </source>
        <translation>Press, Release and Move </translation>
    </message>
    <message id="123">
        <source>Button Mode(Click)</source>
        <translation>Button Mode(Click)</translation>
    </message>
    <message id="124">
        <source>Click </source>
        <translation>Click </translation>
    </message>
    <message id="125">
        <source>etc.</source>
        <translation>etc.</translation>
    </message>
    <message id="126">
        <source>Show icon in tray area(&amp;N) </source>
        <translation>Show icon in tray area(&amp;N) </translation>
    </message>
    <message id="127">
        <source>Select Degree</source>
        <translation>Select Degree</translation>
    </message>
    <message id="128">
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message id="129">
        <source>No Response from Touch Device.</source>
        <translation>No Response from Touch Device.</translation>
    </message>
    <message id="130">
        <source>Select Action </source>
        <translation>Select Action </translation>
    </message>
    <message id="131">
        <source>N&amp;o-Sound </source>
        <translation>N&amp;o-Sound </translation>
    </message>
    <message id="132">
        <source>Advanced Setting</source>
        <translation>Advanced Setting</translation>
    </message>
    <message id="133">
        <source>&amp;Frequency</source>
        <translation>&amp;Frequency</translation>
    </message>
    <message id="134">
        <source>&amp;Duration </source>
        <translation>&amp;Duration </translation>
    </message>
    <message id="135">
        <source>D&amp;efault</source>
        <translation>D&amp;efault</translation>
    </message>
    <message id="136">
        <source>Select Monitor where Touch located.</source>
        <translation>Select Monitor where Touch located.</translation>
    </message>
    <message id="137">
        <source>Screen Resolution</source>
        <translation>Screen Resolution</translation>
    </message>
    <message id="138">
        <source>Screen Color</source>
        <translation>Screen Color</translation>
    </message>
    <message id="139">
        <source>Configuration</source>
        <translation>Configuration</translation>
    </message>
    <message id="140">
        <source>Press the target with your finger or stylus pen until it flickers.</source>
        <translation>Press the target with your finger or stylus pen until it flickers.</translation>
    </message>
    <message id="141">
        <source>Center</source>
        <translation>Center</translation>
    </message>
    <message id="142">
        <source>Press any Key to Exit.(Remaining Time  %d sec)</source>
        <translation>Press any Key to Exit.(Remaining Time  %d sec)</translation>
    </message>
    <message id="143">
        <source>Calibration Information </source>
        <translation>Calibration Information </translation>
    </message>
    <message id="144">
        <source>Calibration is successful</source>
        <translation>Calibration is successful</translation>
    </message>
    <message id="145">
        <source>Calibration is failed.</source>
        <translation>Calibration is failed.</translation>
    </message>
    <message id="146">
        <source>DoubeClick Option </source>
        <translation>DoubeClick Option </translation>
    </message>
    <message id="147">
        <source>Time</source>
        <translation>Time</translation>
    </message>
    <message id="148">
        <source>Width</source>
        <translation>Width</translation>
    </message>
    <message id="149">
        <source>Height</source>
        <translation>Height</translation>
    </message>
    <message id="150">
        <source>Area</source>
        <translation>Area</translation>
    </message>
    <message id="151">
        <source>Example</source>
        <translation>Example</translation>
    </message>
    <message id="152">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="153">
        <source>Device</source>
        <translation>Device</translation>
    </message>
    <message id="154">
        <source>Model</source>
        <translation>Model</translation>
    </message>
    <message id="155">
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message id="156">
        <source>Csum</source>
        <translation>Csum</translation>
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
        <translation>Frame Error Data occurs</translation>
    </message>
    <message id="160">
        <source>Data Timeover occurs .</source>
        <translation>Data Timeover occurs .</translation>
    </message>
    <message id="161">
        <source>IO-Device is ambiguous.</source>
        <translation>IO-Device is ambiguous.</translation>
    </message>
    <message id="162">
        <source>List and Collection is not same..</source>
        <translation>List and Collection is not same..</translation>
    </message>
    <message id="163">
        <source>Cannot find.</source>
        <translation>Cannot find.</translation>
    </message>
    <message id="164">
        <source>While loading Touch-settings(reg), Invalid device input string..</source>
        <translation>While loading Touch-settings(reg), Invalid device input string..</translation>
    </message>
    <message id="165">
        <source>While saveing Touch-settings, Invalid "Device Input String"</source>
        <translation>While saveing Touch-settings, Invalid "Device Input String"</translation>
    </message>
    <message id="166">
        <source>Cannot apply the change!</source>
        <translation>Cannot apply the change!</translation>
    </message>
    <message id="167">
        <source>System Info.</source>
        <translation>System Info.</translation>
    </message>
    <message id="168">
        <source>Current Display-Device is ambiguous!</source>
        <translation>Current Display-Device is ambiguous!</translation>
    </message>
    <message id="169">
        <source>Change the selected device to the Active-Device?</source>
        <translation>Change the selected device to the Active-Device?</translation>
    </message>
    <message id="170">
        <source>Point</source>
        <translation>Point</translation>
    </message>
    <message id="171">
        <source>Input</source>
        <translation>Input</translation>
    </message>
    <message id="172">
        <source>Device-Identifier(String)</source>
        <translation>Device-Identifier(String)</translation>
    </message>
    <message id="173">
        <source>English</source>
        <translation>English</translation>
    </message>
    <message id="174">
        <source>Nelvacorde USB(Resistive)</source>
        <translation>Nelvacorde USB(Resistive)</translation>
    </message>
    <message id="175">
        <source>Press</source>
        <translation>Press</translation>
    </message>
    <message id="176">
        <source>Rotation</source>
        <translation>Rotation</translation>
    </message>
    <message id="177">
        <source>Cursor</source>
        <translation>Cursor</translation>
    </message>
    <message id="178">
        <source>Release</source>
        <translation>Release</translation>
    </message>
    <message id="179">
        <source>Nelvacorde USB(RS) Configuration</source>
        <translation>Nelvacorde USB(RS) Configuration</translation>
    </message>
    <message id="180">
        <source>&amp;Display</source>
        <translation>&amp;Display</translation>
    </message>
    <message id="181">
        <source>Dra&amp;wing</source>
        <translation>Dra&amp;wing</translation>
    </message>
    <message id="182">
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message id="183">
        <source>Calibration</source>
        <translation>Calibration</translation>
    </message>
    <message id="184">
        <source>Found the unknown device.</source>
        <translation>Found the unknown device.</translation>
    </message>
    <message id="185">
        <source>Not found Touch-Info.</source>
        <translation>Not found Touch-Info.</translation>
    </message>
    <message id="186">
        <source>Changing Active-Device is failed.</source>
        <translation>Changing Active-Device is failed.</translation>
    </message>
    <message id="187">
        <source>Touch-Calibration is necessary.</source>
        <translation>Touch-Calibration is necessary.</translation>
    </message>
    <message id="188">
        <source>USB Configuration</source>
        <translation>USB Configuration</translation>
    </message>
    <message id="189">
        <source>A&amp;pply</source>
        <translation>A&amp;pply</translation>
    </message>
    <message id="190">
        <source>Drawing Test</source>
        <translation>Drawing Test</translation>
    </message>
    <message id="191">
        <source>DoubleClick</source>
        <translation>DoubleClick</translation>
    </message>
    <message id="192">
        <source>I&amp;dentify</source>
        <translation>I&amp;dentify</translation>
    </message>
    <message id="193">
        <source>Release the Target!</source>
        <translation>Release the Target!</translation>
    </message>
    <message id="194">
        <source>Failed to save Calibration Data!</source>
        <translation>Failed to save Calibration Data!</translation>
    </message>
    <message id="195">
        <source>Failed to save Touch-Setting!</source>
        <translation>Failed to save Touch-Setting!</translation>
    </message>
    <message id="196">
        <source>Several functions can be tested using this tool, including touch pointing, drawing, etc.</source>
        <translation>Several functions can be tested using this tool, including touch pointing, drawing, etc.</translation>
    </message>
</context>
</TS>
