<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name></name>
    <message id="101">
        <source>Touch Screen Information</source>
        <translation>タッチスクリ$30FC$ン情報</translation>
    </message>
    <message id="102">
        <source>Active</source>
        <translation>使用中</translation>
    </message>
    <message id="103">
        <source>&amp;Change</source>
        <translation>$5909$更(&amp;C)</translation>
    </message>
    <message id="104">
        <source>I&amp;dentifier</source>
        <translation>識別子(&amp;D)</translation>
    </message>
    <message id="105">
        <source>Support Resistive</source>
        <translation>抵抗膜方式$5BFE$$5FDC$</translation>
    </message>
    <message id="106">
        <source>&amp;Apply</source>
        <translation>適用(&amp;A)</translation>
    </message>
    <message id="107">
        <source>Close(&amp;X)</source>
        <translation>閉じる(&amp;X)</translation>
    </message>
    <message id="108">
        <source>&amp;Info.</source>
        <translation>情報(&amp;I)</translation>
    </message>
    <message id="109">
        <source>Setting</source>
        <translation>設定</translation>
    </message>
    <message id="110">
        <source>Cursor</source>
        <translation>カ$30FC$ソル</translation>
    </message>
    <message id="111">
        <source>Sound &amp;&amp; Drawing</source>
        <translation>サウンド &amp;&amp; 描$753B$</translation>
    </message>
    <message id="112">
        <source>Display</source>
        <translation>ディスプレイ</translation>
    </message>
    <message id="113">
        <source>Buttion Select Window</source>
        <translation>ボタン選$629E$ウィンドウ</translation>
    </message>
    <message id="114">
        <source>&amp;Show</source>
        <translation>表示(&amp;S)</translation>
    </message>
    <message id="115">
        <source>&amp;Hide</source>
        <translation>非表示(&amp;H)</translation>
    </message>
    <message id="116">
        <source>A&amp;uto-launch after Booting</source>
        <translation>起動時に自動$5B9F$行(&amp;U)</translation>
    </message>
    <message id="117">
        <source>&amp;DblClick.</source>
        <translation>設定(&amp;D)</translation>
    </message>
    <message id="118">
        <source>Cali&amp;b.</source>
        <translation>補正(&amp;B)</translation>
    </message>
    <message id="119">
        <source>Calib(&amp;25p)</source>
        <translation>補正(&amp;25点)</translation>
    </message>
    <message id="120">
        <source>Fine-Offset</source>
        <translation>微調整</translation>
    </message>
    <message id="121">
        <source>Touch-Mouse Event Mode</source>
        <translation>タッチのマウスイベントモ$30FC$ド</translation>
    </message>
    <message id="122">
        <source>Press, Release and Move </source>
        <translation>押す、離す、移動 </translation>
    </message>
    <message id="123">
        <source>Button Mode(Click)</source>
        <translation>ボタンモ$30FC$ド(クリック)</translation>
    </message>
    <message id="124">
        <source>Click </source>
        <translation>クリック </translation>
    </message>
    <message id="125">
        <source>etc.</source>
        <translation>その他</translation>
    </message>
    <message id="126">
        <source>Show icon in tray area(&amp;N) </source>
        <translation>通知領域にアイコンを表示(&amp;N) </translation>
    </message>
    <message id="127">
        <source>Select Degree</source>
        <translation>角度の選$629E$</translation>
    </message>
    <message id="128">
        <source>Standard</source>
        <translation>標準</translation>
    </message>
    <message id="129">
        <source>No Response from Touch Device.</source>
        <translation>タッチデバイス無し</translation>
    </message>
    <message id="130">
        <source>Select Action </source>
        <translation>動作の選$629E$ </translation>
    </message>
    <message id="131">
        <source>N&amp;o-Sound </source>
        <translation>サウンドなし(&amp;O) </translation>
    </message>
    <message id="132">
        <source>Advanced Setting</source>
        <translation>詳細設定</translation>
    </message>
    <message id="133">
        <source>&amp;Frequency</source>
        <translation>周波$6570$(&amp;F)</translation>
    </message>
    <message id="134">
        <source>&amp;Duration </source>
        <translation>長さ(&amp;D) </translation>
    </message>
    <message id="135">
        <source>D&amp;efault</source>
        <translation>$65E2$定値(&amp;E)</translation>
    </message>
    <message id="136">
        <source>Select Monitor where Touch located.</source>
        <translation>タッチデバイスのあるモニタ$30FC$を選$629E$</translation>
    </message>
    <message id="137">
        <source>Screen Resolution</source>
        <translation>$753B$面の解像度</translation>
    </message>
    <message id="138">
        <source>Screen Color</source>
        <translation>$753B$面の色</translation>
    </message>
    <message id="139">
        <source>Configuration</source>
        <translation>構成</translation>
    </message>
    <message id="140">
        <source>Press the target with your finger or stylus pen until it flickers.</source>
        <translation>タ$30FC$ゲットが点滅するまで指またはペンで押してください。</translation>
    </message>
    <message id="141">
        <source>Center</source>
        <translation>中央</translation>
    </message>
    <message id="142">
        <source>Press any Key to Exit.(Remaining Time  %d sec)</source>
        <translation>終了するには任意のキ$30FC$を押してください。($6B8B$り時間 %d 秒)</translation>
    </message>
    <message id="143">
        <source>Calibration Information </source>
        <translation>補正情報 </translation>
    </message>
    <message id="144">
        <source>Calibration is successful</source>
        <translation>補正に成功しました</translation>
    </message>
    <message id="145">
        <source>Calibration is failed.</source>
        <translation>補正に失敗しました。</translation>
    </message>
    <message id="146">
        <source>DoubeClick Option </source>
        <translation>ダブルクリックのオプション </translation>
    </message>
    <message id="147">
        <source>Time</source>
        <translation>時間</translation>
    </message>
    <message id="148">
        <source>Width</source>
        <translation>幅</translation>
    </message>
    <message id="149">
        <source>Height</source>
        <translation>高さ</translation>
    </message>
    <message id="150">
        <source>Area</source>
        <translation>領域</translation>
    </message>
    <message id="151">
        <source>Example</source>
        <translation>例</translation>
    </message>
    <message id="152">
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message id="153">
        <source>Device</source>
        <translation>デバイス</translation>
    </message>
    <message id="154">
        <source>Model</source>
        <translation>モデル</translation>
    </message>
    <message id="155">
        <source>Version</source>
        <translation>バ$30FC$ジョン</translation>
    </message>
    <message id="156">
        <source>Csum</source>
        <translation>チェックサム</translation>
    </message>
    <message id="157">
        <source>Status</source>
        <translation>$72B6$態</translation>
    </message>
    <message id="158">
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message id="159">
        <source>Frame Error Data occurs</source>
        <translation>フレ$30FC$ムエラ$30FC$が$767A$生しました</translation>
    </message>
    <message id="160">
        <source>Data Timeover occurs .</source>
        <translation>デ$30FC$タのタイムアウトが$767A$生しました。</translation>
    </message>
    <message id="161">
        <source>IO-Device is ambiguous.</source>
        <translation>入出力デバイスが特定できません。</translation>
    </message>
    <message id="162">
        <source>List and Collection is not same..</source>
        <translation>リストとコレクションが一致しません..</translation>
    </message>
    <message id="163">
        <source>Cannot find.</source>
        <translation>見つかりません。</translation>
    </message>
    <message id="164">
        <source>While loading Touch-settings(reg), Invalid device input string..</source>
        <translation>タッチ設定(レジストリ)の$8AAD$み$8FBC$み中: デバイス入力文字列が無$52B9$です..</translation>
    </message>
    <message id="165">
        <source>While saveing Touch-settings, Invalid "Device Input String"</source>
        <translation>タッチ設定の保存中: 「デバイス入力文字列」が無$52B9$です</translation>
    </message>
    <message id="166">
        <source>Cannot apply the change!</source>
        <translation>$5909$更を適用できません！</translation>
    </message>
    <message id="167">
        <source>System Info.</source>
        <translation>システム情報</translation>
    </message>
    <message id="168">
        <source>Current Display-Device is ambiguous!</source>
        <translation>現在のディスプレイデバイスが特定できません！</translation>
    </message>
    <message id="169">
        <source>Change the selected device to the Active-Device?</source>
        <translation>選$629E$したデバイスを使用中のデバイスにしますか？</translation>
    </message>
    <message id="170">
        <source>Point</source>
        <translation>点</translation>
    </message>
    <message id="171">
        <source>Input</source>
        <translation>入力</translation>
    </message>
    <message id="172">
        <source>Device-Identifier(String)</source>
        <translation>デバイス識別子(文字列)</translation>
    </message>
    <message id="173">
        <source>English</source>
        <translation>日本語</translation>
    </message>
    <message id="174">
        <source>Nelvacorde USB(Resistive)</source>
        <translation>Nelvacorde USB(抵抗膜)</translation>
    </message>
    <message id="175">
        <source>Press</source>
        <translation>押す</translation>
    </message>
    <message id="176">
        <source>Rotation</source>
        <translation>回$8EE2$</translation>
    </message>
    <message id="177">
        <source>Cursor</source>
        <translation>カ$30FC$ソル</translation>
    </message>
    <message id="178">
        <source>Release</source>
        <translation>離す</translation>
    </message>
    <message id="179">
        <source>Nelvacorde USB(RS) Configuration</source>
        <translation>Nelvacorde USB(RS) 構成</translation>
    </message>
    <message id="180">
        <source>&amp;Display</source>
        <translation>ディスプレイ(&amp;D)</translation>
    </message>
    <message id="181">
        <source>Dra&amp;wing</source>
        <translation>描$753B$(&amp;W)</translation>
    </message>
    <message id="182">
        <source>&amp;OK</source>
        <translation>OK(&amp;O)</translation>
    </message>
    <message id="183">
        <source>Calibration</source>
        <translation>補正</translation>
    </message>
    <message id="184">
        <source>Found the unknown device.</source>
        <translation>不明なデバイスが見つかりました。</translation>
    </message>
    <message id="185">
        <source>Not found Touch-Info.</source>
        <translation>タッチ情報が見つかりません。</translation>
    </message>
    <message id="186">
        <source>Changing Active-Device is failed.</source>
        <translation>使用中のデバイスの$5909$更に失敗しました。</translation>
    </message>
    <message id="187">
        <source>Touch-Calibration is necessary.</source>
        <translation>タッチ位置の補正が必要です。</translation>
    </message>
    <message id="188">
        <source>USB Configuration</source>
        <translation>USB 構成</translation>
    </message>
    <message id="189">
        <source>A&amp;pply</source>
        <translation>適用(&amp;P)</translation>
    </message>
    <message id="190">
        <source>Drawing Test</source>
        <translation>描$753B$テスト</translation>
    </message>
    <message id="191">
        <source>DoubleClick</source>
        <translation>ダブルクリック</translation>
    </message>
    <message id="192">
        <source>I&amp;dentify</source>
        <translation>識別(&amp;N)</translation>
    </message>
    <message id="193">
        <source>Release the Target!</source>
        <translation>タ$30FC$ゲットから指を離してください！</translation>
    </message>
    <message id="194">
        <source>Failed to save Calibration Data!</source>
        <translation>補正デ$30FC$タを保存できませんでした！</translation>
    </message>
    <message id="195">
        <source>Failed to save Touch-Setting!</source>
        <translation>タッチ設定を保存できませんでした！</translation>
    </message>
    <message id="196">
        <source>Several functions can be tested using this tool, including touch pointing, drawing, etc.</source>
        <translation>タッチによるポイント操作や描$753B$などをテストできます。</translation>
    </message>
</context>
</TS>
