<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name></name>
    <message id="101">
        <source>Touch Screen Information</source>
        <translation>$89E6$摸$5C4F$信息</translation>
    </message>
    <message id="102">
        <source>Active</source>
        <translation>$5F53$前$8BBE$$5907$</translation>
    </message>
    <message id="103">
        <source>&amp;Change</source>
        <translation>更改(&amp;C)</translation>
    </message>
    <message id="104">
        <source>I&amp;dentifier</source>
        <translation>$6807$$8BC6$符(&amp;D)</translation>
    </message>
    <message id="105">
        <source>Support Resistive</source>
        <translation>支持$7535$阻式</translation>
    </message>
    <message id="106">
        <source>&amp;Apply</source>
        <translation>$5E94$用(&amp;A)</translation>
    </message>
    <message id="107">
        <source>Close(&amp;X)</source>
        <translation>$5173$$95ED$(&amp;X)</translation>
    </message>
    <message id="108">
        <source>&amp;Info.</source>
        <translation>信息(&amp;I)</translation>
    </message>
    <message id="109">
        <source>Setting</source>
        <translation>$8BBE$置</translation>
    </message>
    <message id="110">
        <source>Cursor</source>
        <translation>光$6807$</translation>
    </message>
    <message id="111">
        <source>Sound &amp;&amp; Drawing</source>
        <translation>$58F0$音 &amp;&amp; $7ED8$$56FE$</translation>
    </message>
    <message id="112">
        <source>Display</source>
        <translation>$663E$示</translation>
    </message>
    <message id="113">
        <source>Buttion Select Window</source>
        <translation>按$952E$$9009$$62E9$$7A97$口</translation>
    </message>
    <message id="114">
        <source>&amp;Show</source>
        <translation>$663E$示(&amp;S)</translation>
    </message>
    <message id="115">
        <source>&amp;Hide</source>
        <translation>$9690$藏(&amp;H)</translation>
    </message>
    <message id="116">
        <source>A&amp;uto-launch after Booting</source>
        <translation>$5F00$机后自$52A8$$542F$$52A8$(&amp;U)</translation>
    </message>
    <message id="117">
        <source>&amp;DblClick.</source>
        <translation>$53CC$$51FB$(&amp;D)</translation>
    </message>
    <message id="118">
        <source>Cali&amp;b.</source>
        <translation>校准(&amp;B)</translation>
    </message>
    <message id="119">
        <source>Calib(&amp;25p)</source>
        <translation>校准(&amp;25点)</translation>
    </message>
    <message id="120">
        <source>Fine-Offset</source>
        <translation>微$8C03$</translation>
    </message>
    <message id="121">
        <source>Touch-Mouse Event Mode</source>
        <translation>$89E6$摸鼠$6807$事件模式</translation>
    </message>
    <message id="122">
        <source>Press, Release and Move </source>
        <translation>按下、$91CA$放和移$52A8$ </translation>
    </message>
    <message id="123">
        <source>Button Mode(Click)</source>
        <translation>按$952E$模式($5355$$51FB$)</translation>
    </message>
    <message id="124">
        <source>Click </source>
        <translation>$5355$$51FB$ </translation>
    </message>
    <message id="125">
        <source>etc.</source>
        <translation>其他</translation>
    </message>
    <message id="126">
        <source>Show icon in tray area(&amp;N) </source>
        <translation>在通知$533A$域$663E$示$56FE$$6807$(&amp;N) </translation>
    </message>
    <message id="127">
        <source>Select Degree</source>
        <translation>$9009$$62E9$角度</translation>
    </message>
    <message id="128">
        <source>Standard</source>
        <translation>$6807$准</translation>
    </message>
    <message id="129">
        <source>No Response from Touch Device.</source>
        <translation>$89E6$摸$88C5$置$6CA1$有回$5E94$</translation>
    </message>
    <message id="130">
        <source>Select Action </source>
        <translation>$9009$$62E9$$52A8$作 </translation>
    </message>
    <message id="131">
        <source>N&amp;o-Sound </source>
        <translation>无$58F0$(&amp;O) </translation>
    </message>
    <message id="132">
        <source>Advanced Setting</source>
        <translation>高$7EA7$$8BBE$置</translation>
    </message>
    <message id="133">
        <source>&amp;Frequency</source>
        <translation>$9891$率(&amp;F)</translation>
    </message>
    <message id="134">
        <source>&amp;Duration </source>
        <translation>$65F6$$957F$(&amp;D) </translation>
    </message>
    <message id="135">
        <source>D&amp;efault</source>
        <translation>默$8BA4$$503C$(&amp;E)</translation>
    </message>
    <message id="136">
        <source>Select Monitor where Touch located.</source>
        <translation>$9009$$62E9$$89E6$摸$8BBE$$5907$所在的$663E$示器</translation>
    </message>
    <message id="137">
        <source>Screen Resolution</source>
        <translation>$5C4F$幕分辨率</translation>
    </message>
    <message id="138">
        <source>Screen Color</source>
        <translation>$5C4F$幕$989C$色</translation>
    </message>
    <message id="139">
        <source>Configuration</source>
        <translation>配置</translation>
    </message>
    <message id="140">
        <source>Press the target with your finger or stylus pen until it flickers.</source>
        <translation>用手指或$89E6$控$7B14$按住目$6807$，直到其$95EA$$70C1$。</translation>
    </message>
    <message id="141">
        <source>Center</source>
        <translation>中心</translation>
    </message>
    <message id="142">
        <source>Press any Key to Exit.(Remaining Time  %d sec)</source>
        <translation>按任意$952E$退出。(剩余$65F6$$95F4$ %d 秒)</translation>
    </message>
    <message id="143">
        <source>Calibration Information </source>
        <translation>校准信息 </translation>
    </message>
    <message id="144">
        <source>Calibration is successful</source>
        <translation>校准成功</translation>
    </message>
    <message id="145">
        <source>Calibration is failed.</source>
        <translation>校准失$8D25$。</translation>
    </message>
    <message id="146">
        <source>DoubeClick Option </source>
        <translation>$53CC$$51FB$$9009$$9879$ </translation>
    </message>
    <message id="147">
        <source>Time</source>
        <translation>$65F6$$95F4$</translation>
    </message>
    <message id="148">
        <source>Width</source>
        <translation>$5BBD$度</translation>
    </message>
    <message id="149">
        <source>Height</source>
        <translation>高度</translation>
    </message>
    <message id="150">
        <source>Area</source>
        <translation>$533A$域</translation>
    </message>
    <message id="151">
        <source>Example</source>
        <translation>示例</translation>
    </message>
    <message id="152">
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message id="153">
        <source>Device</source>
        <translation>$8BBE$$5907$</translation>
    </message>
    <message id="154">
        <source>Model</source>
        <translation>型$53F7$</translation>
    </message>
    <message id="155">
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message id="156">
        <source>Csum</source>
        <translation>校$9A8C$和</translation>
    </message>
    <message id="157">
        <source>Status</source>
        <translation>$72B6$$6001$</translation>
    </message>
    <message id="158">
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message id="159">
        <source>Frame Error Data occurs</source>
        <translation>出$73B0$$5E27$$6570$据$9519$$8BEF$</translation>
    </message>
    <message id="160">
        <source>Data Timeover occurs .</source>
        <translation>$6570$据超$65F6$。</translation>
    </message>
    <message id="161">
        <source>IO-Device is ambiguous.</source>
        <translation>$8F93$入$8F93$出$8BBE$$5907$不明$786E$。</translation>
    </message>
    <message id="162">
        <source>List and Collection is not same..</source>
        <translation>列表$4E0E$集合不一致..</translation>
    </message>
    <message id="163">
        <source>Cannot find.</source>
        <translation>$627E$不到。</translation>
    </message>
    <message id="164">
        <source>While loading Touch-settings(reg), Invalid device input string..</source>
        <translation>$8BFB$取$89E6$摸$8BBE$置(注$518C$表)$65F6$: $8BBE$$5907$$8F93$入字符串无效..</translation>
    </message>
    <message id="165">
        <source>While saveing Touch-settings, Invalid "Device Input String"</source>
        <translation>保存$89E6$摸$8BBE$置$65F6$: “$8BBE$$5907$$8F93$入字符串”无效</translation>
    </message>
    <message id="166">
        <source>Cannot apply the change!</source>
        <translation>无法$5E94$用更改！</translation>
    </message>
    <message id="167">
        <source>System Info.</source>
        <translation>系$7EDF$信息</translation>
    </message>
    <message id="168">
        <source>Current Display-Device is ambiguous!</source>
        <translation>$5F53$前$663E$示$8BBE$$5907$不明$786E$！</translation>
    </message>
    <message id="169">
        <source>Change the selected device to the Active-Device?</source>
        <translation>是否$5C06$所$9009$$8BBE$$5907$$8BBE$$4E3A$$5F53$前$8BBE$$5907$？</translation>
    </message>
    <message id="170">
        <source>Point</source>
        <translation>点</translation>
    </message>
    <message id="171">
        <source>Input</source>
        <translation>$8F93$入</translation>
    </message>
    <message id="172">
        <source>Device-Identifier(String)</source>
        <translation>$8BBE$$5907$$6807$$8BC6$符(字符串)</translation>
    </message>
    <message id="173">
        <source>English</source>
        <translation>$7B80$$4F53$中文</translation>
    </message>
    <message id="174">
        <source>Nelvacorde USB(Resistive)</source>
        <translation>Nelvacorde USB($7535$阻式)</translation>
    </message>
    <message id="175">
        <source>Press</source>
        <translation>按下</translation>
    </message>
    <message id="176">
        <source>Rotation</source>
        <translation>旋$8F6C$</translation>
    </message>
    <message id="177">
        <source>Cursor</source>
        <translation>光$6807$</translation>
    </message>
    <message id="178">
        <source>Release</source>
        <translation>$91CA$放</translation>
    </message>
    <message id="179">
        <source>Nelvacorde USB(RS) Configuration</source>
        <translation>Nelvacorde USB(RS) 配置</translation>
    </message>
    <message id="180">
        <source>&amp;Display</source>
        <translation>$663E$示器(&amp;D)</translation>
    </message>
    <message id="181">
        <source>Dra&amp;wing</source>
        <translation>$7ED8$$56FE$(&amp;W)</translation>
    </message>
    <message id="182">
        <source>&amp;OK</source>
        <translation>$786E$定(&amp;O)</translation>
    </message>
    <message id="183">
        <source>Calibration</source>
        <translation>校准</translation>
    </message>
    <message id="184">
        <source>Found the unknown device.</source>
        <translation>$53D1$$73B0$未知$8BBE$$5907$。</translation>
    </message>
    <message id="185">
        <source>Not found Touch-Info.</source>
        <translation>未$627E$到$89E6$摸信息。</translation>
    </message>
    <message id="186">
        <source>Changing Active-Device is failed.</source>
        <translation>更改$5F53$前$8BBE$$5907$失$8D25$。</translation>
    </message>
    <message id="187">
        <source>Touch-Calibration is necessary.</source>
        <translation>需要$89E6$摸校准。</translation>
    </message>
    <message id="188">
        <source>USB Configuration</source>
        <translation>USB 配置</translation>
    </message>
    <message id="189">
        <source>A&amp;pply</source>
        <translation>$5E94$用(&amp;P)</translation>
    </message>
    <message id="190">
        <source>Drawing Test</source>
        <translation>$7ED8$$56FE$$6D4B$$8BD5$</translation>
    </message>
    <message id="191">
        <source>DoubleClick</source>
        <translation>$53CC$$51FB$</translation>
    </message>
    <message id="192">
        <source>I&amp;dentify</source>
        <translation>$8BC6$$522B$(&amp;N)</translation>
    </message>
    <message id="193">
        <source>Release the Target!</source>
        <translation>$8BF7$松$5F00$目$6807$！</translation>
    </message>
    <message id="194">
        <source>Failed to save Calibration Data!</source>
        <translation>无法保存校准$6570$据！</translation>
    </message>
    <message id="195">
        <source>Failed to save Touch-Setting!</source>
        <translation>无法保存$89E6$摸$8BBE$置！</translation>
    </message>
    <message id="196">
        <source>Several functions can be tested using this tool, including touch pointing, drawing, etc.</source>
        <translation>使用此工具可以$6D4B$$8BD5$$89E6$摸定位、$7ED8$$56FE$等多$79CD$功能。</translation>
    </message>
</context>
</TS>
