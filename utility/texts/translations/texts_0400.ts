<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko" sourcelanguage="en_US">
<context>
    <name></name>
    <message id="101">
        <source>Touch Screen Information</source>
        <translation>터치스크린 정보</translation>
    </message>
    <message id="102">
        <source>Active</source>
        <translation>활성화</translation>
    </message>
    <message id="103">
        <source>&amp;Change</source>
        <translation>변경(&amp;C)</translation>
    </message>
    <message id="104">
        <source>I&amp;dentifier</source>
        <translation>식별자(&amp;D)</translation>
    </message>
    <message id="105">
        <source>Support Resistive</source>
        <translation>저항타입지원</translation>
    </message>
    <message id="106">
        <source>&amp;Apply</source>
        <translation>적용(&amp;A)</translation>
    </message>
    <message id="107">
        <source>Close(&amp;X)</source>
        <translation>닫기(&amp;X)</translation>
    </message>
    <message id="108">
        <source>&amp;Info.</source>
        <translation>정보(&amp;I)</translation>
    </message>
    <message id="109">
        <source>Setting</source>
        <translation>설정</translation>
    </message>
    <message id="110">
        <source>Cursor</source>
        <translation>커서</translation>
    </message>
    <message id="111">
        <source>Sound &amp;&amp; Drawing</source>
        <translation>사운드 &amp;&amp; 그리기</translation>
    </message>
    <message id="112">
        <source>Display</source>
        <translation>디스플레이</translation>
    </message>
    <message id="113">
        <source>Buttion Select Window</source>
        <translation>버튼선택 창</translation>
    </message>
    <message id="114">
        <source>&amp;Show</source>
        <translation>보이기(&amp;S)</translation>
    </message>
    <message id="115">
        <source>&amp;Hide</source>
        <translation>숨기기(&amp;H)</translation>
    </message>
    <message id="116">
        <source>A&amp;uto-launch after Booting</source>
        <translation>부팅후 자동시작(&amp;U)</translation>
    </message>
    <message id="117">
        <source>&amp;DblClick.</source>
        <translation>더블클릭(&amp;D)</translation>
    </message>
    <message id="118">
        <source>Cali&amp;b.</source>
        <translation>교정(&amp;B)</translation>
    </message>
    <message id="119">
        <source>Calib(&amp;25p)</source>
        <translation>교정(&amp;25점)</translation>
    </message>
    <message id="120">
        <source>Fine-Offset</source>
        <translation>미세한 조정</translation>
    </message>
    <message id="121">
        <source>Touch-Mouse Event Mode</source>
        <translation>터치마우스 이벤트모드</translation>
    </message>
    <message id="122">
        <source>Press, Release and Move </source>
        <translation>누르기, 이동, 놓기 </translation>
    </message>
    <message id="123">
        <source>Button Mode(Click)</source>
        <translation>버튼모드(클릭)</translation>
    </message>
    <message id="124">
        <source>Click </source>
        <translation>클릭 </translation>
    </message>
    <message id="125">
        <source>etc.</source>
        <translation>기타</translation>
    </message>
    <message id="126">
        <source>Show icon in tray area(&amp;N) </source>
        <translation>트레이 영역에 아이콘 표시(&amp;N) </translation>
    </message>
    <message id="127">
        <source>Select Degree</source>
        <translation>각도 선택</translation>
    </message>
    <message id="128">
        <source>Standard</source>
        <translation>표준</translation>
    </message>
    <message id="129">
        <source>No Response from Touch Device.</source>
        <translation>터치장치로부터 응답이 없음.</translation>
    </message>
    <message id="130">
        <source>Select Action </source>
        <translation>동작선택 </translation>
    </message>
    <message id="131">
        <source>N&amp;o-Sound </source>
        <translation>사운드없음(&amp;O) </translation>
    </message>
    <message id="132">
        <source>Advanced Setting</source>
        <translation>고급설정</translation>
    </message>
    <message id="133">
        <source>&amp;Frequency</source>
        <translation>주파수(&amp;F)</translation>
    </message>
    <message id="134">
        <source>&amp;Duration </source>
        <translation>길이(&amp;D) </translation>
    </message>
    <message id="135">
        <source>D&amp;efault</source>
        <translation>기본설정값(&amp;E)</translation>
    </message>
    <message id="136">
        <source>Select Monitor where Touch located.</source>
        <translation>터치장치가 있는 모니터 선택</translation>
    </message>
    <message id="137">
        <source>Screen Resolution</source>
        <translation>스크린 해상도</translation>
    </message>
    <message id="138">
        <source>Screen Color</source>
        <translation>스크린 색상</translation>
    </message>
    <message id="139">
        <source>Configuration</source>
        <translation>구성</translation>
    </message>
    <message id="140">
        <source>Press the target with your finger or stylus pen until it flickers.</source>
        <translation>깜박일 때까지 손가락이나 펜으로 대상을 누르세요.</translation>
    </message>
    <message id="141">
        <source>Center</source>
        <translation>중앙</translation>
    </message>
    <message id="142">
        <source>Press any Key to Exit.(Remaining Time  %d sec)</source>
        <translation>종료하려면 아무 키나 누르세요. (남은 시간 %d초)</translation>
    </message>
    <message id="143">
        <source>Calibration Information </source>
        <translation>교정정보 </translation>
    </message>
    <message id="144">
        <source>Calibration is successful</source>
        <translation>교정성공</translation>
    </message>
    <message id="145">
        <source>Calibration is failed.</source>
        <translation>교정실패.</translation>
    </message>
    <message id="146">
        <source>DoubeClick Option </source>
        <translation>더블클릭선택 </translation>
    </message>
    <message id="147">
        <source>Time</source>
        <translation>시간</translation>
    </message>
    <message id="148">
        <source>Width</source>
        <translation>폭</translation>
    </message>
    <message id="149">
        <source>Height</source>
        <translation>높이</translation>
    </message>
    <message id="150">
        <source>Area</source>
        <translation>영역</translation>
    </message>
    <message id="151">
        <source>Example</source>
        <translation>예시</translation>
    </message>
    <message id="152">
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
    <message id="153">
        <source>Device</source>
        <translation>장치</translation>
    </message>
    <message id="154">
        <source>Model</source>
        <translation>모델</translation>
    </message>
    <message id="155">
        <source>Version</source>
        <translation>버전</translation>
    </message>
    <message id="156">
        <source>Csum</source>
        <translation>체크섬</translation>
    </message>
    <message id="157">
        <source>Status</source>
        <translation>상태</translation>
    </message>
    <message id="158">
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message id="159">
        <source>Frame Error Data occurs</source>
        <translation>프레임 오류 데이터 발생</translation>
    </message>
    <message id="160">
        <source>Data Timeover occurs .</source>
        <translation>데이터 시간 초과 발생.</translation>
    </message>
    <message id="161">
        <source>IO-Device is ambiguous.</source>
        <translation>입출력 장치가 불분명합니다.</translation>
    </message>
    <message id="162">
        <source>List and Collection is not same..</source>
        <translation>목록과 컬렉션이 일치하지 않습니다..</translation>
    </message>
    <message id="163">
        <source>Cannot find.</source>
        <translation>찾을 수 없습니다.</translation>
    </message>
    <message id="164">
        <source>While loading Touch-settings(reg), Invalid device input string..</source>
        <translation>터치 설정(레지스트리)을 읽는 중: 잘못된 장치 입력 문자열..</translation>
    </message>
    <message id="165">
        <source>While saveing Touch-settings, Invalid "Device Input String"</source>
        <translation>터치 설정을 저장하는 중: 잘못된 "장치 입력 문자열"</translation>
    </message>
    <message id="166">
        <source>Cannot apply the change!</source>
        <translation>변경 내용을 적용할 수 없습니다!</translation>
    </message>
    <message id="167">
        <source>System Info.</source>
        <translation>시스템 정보</translation>
    </message>
    <message id="168">
        <source>Current Display-Device is ambiguous!</source>
        <translation>현재 디스플레이 장치가 불분명합니다!</translation>
    </message>
    <message id="169">
        <source>Change the selected device to the Active-Device?</source>
        <translation>선택한 장치를 활성화 장치로 설정하시겠습니까?</translation>
    </message>
    <message id="170">
        <source>Point</source>
        <translation>Point</translation>
    </message>
    <message id="171">
        <source>Input</source>
        <translation>입력</translation>
    </message>
    <message id="172">
        <source>Device-Identifier(String)</source>
        <translation>장치식별자(문자열)</translation>
    </message>
    <message id="173">
        <source>English</source>
        <translation>한국어</translation>
    </message>
    <message id="174">
        <source>Nelvacorde USB(Resistive)</source>
        <translation>Nelvacorde USB(저항막)</translation>
    </message>
    <message id="175">
        <source>Press</source>
        <translation>누르기</translation>
    </message>
    <message id="176">
        <source>Rotation</source>
        <translation>회전</translation>
    </message>
    <message id="177">
        <source>Cursor</source>
        <translation>커서</translation>
    </message>
    <message id="178">
        <source>Release</source>
        <translation>놓기</translation>
    </message>
    <message id="179">
        <source>Nelvacorde USB(RS) Configuration</source>
        <translation>Nelvacorde USB(RS) 환경설정</translation>
    </message>
    <message id="180">
        <source>&amp;Display</source>
        <translation>디스플레이(&amp;D)</translation>
    </message>
    <message id="181">
        <source>Dra&amp;wing</source>
        <translation>그리기(&amp;W)</translation>
    </message>
    <message id="182">
        <source>&amp;OK</source>
        <translation>확인(&amp;O)</translation>
    </message>
    <message id="183">
        <source>Calibration</source>
        <translation>교정</translation>
    </message>
    <message id="184">
        <source>Found the unknown device.</source>
        <translation>알 수 없는 장치가 발견되었습니다.</translation>
    </message>
    <message id="185">
        <source>Not found Touch-Info.</source>
        <translation>터치 정보를 찾을 수 없습니다.</translation>
    </message>
    <message id="186">
        <source>Changing Active-Device is failed.</source>
        <translation>활성화 장치로 변경 실패.</translation>
    </message>
    <message id="187">
        <source>Touch-Calibration is necessary.</source>
        <translation>교정이 필요함.</translation>
    </message>
    <message id="188">
        <source>USB Configuration</source>
        <translation>USB 구성설정</translation>
    </message>
    <message id="189">
        <source>A&amp;pply</source>
        <translation>적용(&amp;P)</translation>
    </message>
    <message id="190">
        <source>Drawing Test</source>
        <translation>그리기 테스트</translation>
    </message>
    <message id="191">
        <source>DoubleClick</source>
        <translation>더블클릭</translation>
    </message>
    <message id="192">
        <source>I&amp;dentify</source>
        <translation>식별(&amp;N)</translation>
    </message>
    <message id="193">
        <source>Release the Target!</source>
        <translation>대상에서 손을 떼세요!</translation>
    </message>
    <message id="194">
        <source>Failed to save Calibration Data!</source>
        <translation>교정 데이터 저장 실패!</translation>
    </message>
    <message id="195">
        <source>Failed to save Touch-Setting!</source>
        <translation>터치설정값 저장실패!</translation>
    </message>
    <message id="196">
        <source>Several functions can be tested using this tool, including touch pointing, drawing, etc.</source>
        <translation>그리기 툴을 사용하여 터치 점찍기, 그리기 등의 동작을 테스트 할 수 있습니다.</translation>
    </message>
</context>
</TS>
