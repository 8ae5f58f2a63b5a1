<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en_US">
<context>
    <name></name>
    <message id="101">
        <source>Touch Screen Information</source>
        <translation>Informations sur l’$00E9$cran tactile</translation>
    </message>
    <message id="102">
        <source>Active</source>
        <translation>Actif</translation>
    </message>
    <message id="103">
        <source>&amp;Change</source>
        <translation>&amp;Modifier</translation>
    </message>
    <message id="104">
        <source>I&amp;dentifier</source>
        <translation>I&amp;dentifiant</translation>
    </message>
    <message id="105">
        <source>Support Resistive</source>
        <translation>Prise en charge r$00E9$sistive</translation>
    </message>
    <message id="106">
        <source>&amp;Apply</source>
        <translation>&amp;Appliquer</translation>
    </message>
    <message id="107">
        <source>Close(&amp;X)</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message id="108">
        <source>&amp;Info.</source>
        <translation>&amp;Infos</translation>
    </message>
    <message id="109">
        <source>Setting</source>
        <translation>Param$00E8$tres</translation>
    </message>
    <message id="110">
        <source>Cursor</source>
        <translation>Curseur</translation>
    </message>
    <message id="111">
        <source>Sound &amp;&amp; Drawing</source>
        <translation>Son &amp;&amp; dessin</translation>
    </message>
    <message id="112">
        <source>Display</source>
        <translation>Affichage</translation>
    </message>
    <message id="113">
        <source>Buttion Select Window</source>
        <translation>Fen$00EA$tre de s$00E9$lection du bouton</translation>
    </message>
    <message id="114">
        <source>&amp;Show</source>
        <translation>Affic&amp;her</translation>
    </message>
    <message id="115">
        <source>&amp;Hide</source>
        <translation>&amp;Masquer</translation>
    </message>
    <message id="116">
        <source>A&amp;uto-launch after Booting</source>
        <translation>Lancement a&amp;utomatique au d$00E9$marrage</translation>
    </message>
    <message id="117">
        <source>&amp;DblClick.</source>
        <translation>&amp;Double-clic</translation>
    </message>
    <message id="118">
        <source>Cali&amp;b.</source>
        <translation>Cali&amp;brer</translation>
    </message>
    <message id="119">
        <source>Calib(&amp;25p)</source>
        <translation>Calibrer (&amp;25 pts)</translation>
    </message>
    <message id="120">
        <source>Fine-Offset</source>
        <translation>R$00E9$glage fin</translation>
    </message>
    <message id="121">
        <source>Touch-Mouse Event Mode</source>
        <translation>$00C9$v$00E9$nements souris du tactile</translation>
    </message>
    <message id="122">
        <source>Press, Release and Move </source>
        <translation>Appui, rel$00E2$chement, mouvement </translation>
    </message>
    <message id="123">
        <source>Button Mode(Click)</source>
        <translation>Mode bouton (clic)</translation>
    </message>
    <message id="124">
        <source>Click </source>
        <translation>Clic </translation>
    </message>
    <message id="125">
        <source>etc.</source>
        <translation>Divers</translation>
    </message>
    <message id="126">
        <source>Show icon in tray area(&amp;N) </source>
        <translation>Ic$00F4$ne dans la zone de &amp;notification </translation>
    </message>
    <message id="127">
        <source>Select Degree</source>
        <translation>Choisir l’angle</translation>
    </message>
    <message id="128">
        <source>Standard</source>
        <translation>Normale</translation>
    </message>
    <message id="129">
        <source>No Response from Touch Device.</source>
        <translation>Aucune r$00E9$ponse depuis le dispositif tactile.</translation>
    </message>
    <message id="130">
        <source>Select Action </source>
        <translation>Choisir l’action </translation>
    </message>
    <message id="131">
        <source>N&amp;o-Sound </source>
        <translation>Sans s&amp;on </translation>
    </message>
    <message id="132">
        <source>Advanced Setting</source>
        <translation>Param$00E8$tres avanc$00E9$s</translation>
    </message>
    <message id="133">
        <source>&amp;Frequency</source>
        <translation>Fr$00E9$&amp;quence</translation>
    </message>
    <message id="134">
        <source>&amp;Duration </source>
        <translation>&amp;Dur$00E9$e </translation>
    </message>
    <message id="135">
        <source>D&amp;efault</source>
        <translation>&amp;Par d$00E9$faut</translation>
    </message>
    <message id="136">
        <source>Select Monitor where Touch located.</source>
        <translation>Choisir le moniteur du dispositif tactile.</translation>
    </message>
    <message id="137">
        <source>Screen Resolution</source>
        <translation>R$00E9$solution de l’$00E9$cran</translation>
    </message>
    <message id="138">
        <source>Screen Color</source>
        <translation>Couleurs de l’$00E9$cran</translation>
    </message>
    <message id="139">
        <source>Configuration</source>
        <translation>Param$00E9$trage</translation>
    </message>
    <message id="140">
        <source>Press the target with your finger or stylus pen until it flickers.</source>
        <translation>Appuyez sur la cible avec le doigt ou le stylet jusqu’$00E0$ ce qu’elle clignote.</translation>
    </message>
    <message id="141">
        <source>Center</source>
        <translation>Centre</translation>
    </message>
    <message id="142">
        <source>Press any Key to Exit.(Remaining Time  %d sec)</source>
        <translation>Appuyez sur une touche pour quitter. (Temps restant : %d s)</translation>
    </message>
    <message id="143">
        <source>Calibration Information </source>
        <translation>Informations de calibrage </translation>
    </message>
    <message id="144">
        <source>Calibration is successful</source>
        <translation>Calibrage r$00E9$ussi</translation>
    </message>
    <message id="145">
        <source>Calibration is failed.</source>
        <translation>$00C9$chec du calibrage.</translation>
    </message>
    <message id="146">
        <source>DoubeClick Option </source>
        <translation>Options du double-clic </translation>
    </message>
    <message id="147">
        <source>Time</source>
        <translation>D$00E9$lai</translation>
    </message>
    <message id="148">
        <source>Width</source>
        <translation>Largeur</translation>
    </message>
    <message id="149">
        <source>Height</source>
        <translation>Hauteur</translation>
    </message>
    <message id="150">
        <source>Area</source>
        <translation>Zone</translation>
    </message>
    <message id="151">
        <source>Example</source>
        <translation>Exemple</translation>
    </message>
    <message id="152">
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message id="153">
        <source>Device</source>
        <translation>Dispositif</translation>
    </message>
    <message id="154">
        <source>Model</source>
        <translation>Mod$00E8$le</translation>
    </message>
    <message id="155">
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message id="156">
        <source>Csum</source>
        <translation>Somme de contr$00F4$le</translation>
    </message>
    <message id="157">
        <source>Status</source>
        <translation>$00C9$tat</translation>
    </message>
    <message id="158">
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message id="159">
        <source>Frame Error Data occurs</source>
        <translation>Donn$00E9$es de trame erron$00E9$es re$00E7$ues</translation>
    </message>
    <message id="160">
        <source>Data Timeover occurs .</source>
        <translation>D$00E9$lai de r$00E9$ception des donn$00E9$es d$00E9$pass$00E9$.</translation>
    </message>
    <message id="161">
        <source>IO-Device is ambiguous.</source>
        <translation>Dispositif d’E/S ambigu.</translation>
    </message>
    <message id="162">
        <source>List and Collection is not same..</source>
        <translation>La liste et la collection ne correspondent pas..</translation>
    </message>
    <message id="163">
        <source>Cannot find.</source>
        <translation>Introuvable.</translation>
    </message>
    <message id="164">
        <source>While loading Touch-settings(reg), Invalid device input string..</source>
        <translation>Lors du chargement des param$00E8$tres tactiles (registre) : cha$00EE$ne d’entr$00E9$e du dispositif non valide..</translation>
    </message>
    <message id="165">
        <source>While saveing Touch-settings, Invalid "Device Input String"</source>
        <translation>Lors de l’enregistrement des param$00E8$tres tactiles : $00AB$ cha$00EE$ne d’entr$00E9$e du dispositif $00BB$ non valide</translation>
    </message>
    <message id="166">
        <source>Cannot apply the change!</source>
        <translation>Impossible d’appliquer la modification !</translation>
    </message>
    <message id="167">
        <source>System Info.</source>
        <translation>Infos syst$00E8$me</translation>
    </message>
    <message id="168">
        <source>Current Display-Device is ambiguous!</source>
        <translation>Le dispositif d’affichage actuel est ambigu !</translation>
    </message>
    <message id="169">
        <source>Change the selected device to the Active-Device?</source>
        <translation>Faire du dispositif s$00E9$lectionn$00E9$ le dispositif actif ?</translation>
    </message>
    <message id="170">
        <source>Point</source>
        <translation>pts</translation>
    </message>
    <message id="171">
        <source>Input</source>
        <translation>$00E0$ saisir</translation>
    </message>
    <message id="172">
        <source>Device-Identifier(String)</source>
        <translation>Identifiant du dispositif (cha$00EE$ne)</translation>
    </message>
    <message id="173">
        <source>English</source>
        <translation>Fran$00E7$ais</translation>
    </message>
    <message id="174">
        <source>Nelvacorde USB(Resistive)</source>
        <translation>Nelvacorde USB (r$00E9$sistif)</translation>
    </message>
    <message id="175">
        <source>Press</source>
        <translation>Appui</translation>
    </message>
    <message id="176">
        <source>Rotation</source>
        <translation>Orientation</translation>
    </message>
    <message id="177">
        <source>Cursor</source>
        <translation>Curseur</translation>
    </message>
    <message id="178">
        <source>Release</source>
        <translation>Rel$00E2$chement</translation>
    </message>
    <message id="179">
        <source>Nelvacorde USB(RS) Configuration</source>
        <translation>Param$00E9$trage Nelvacorde USB(RS)</translation>
    </message>
    <message id="180">
        <source>&amp;Display</source>
        <translation>Affic&amp;hage</translation>
    </message>
    <message id="181">
        <source>Dra&amp;wing</source>
        <translation>D&amp;essin</translation>
    </message>
    <message id="182">
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message id="183">
        <source>Calibration</source>
        <translation>Calibrage</translation>
    </message>
    <message id="184">
        <source>Found the unknown device.</source>
        <translation>Dispositif inconnu d$00E9$tect$00E9$.</translation>
    </message>
    <message id="185">
        <source>Not found Touch-Info.</source>
        <translation>Informations tactiles introuvables.</translation>
    </message>
    <message id="186">
        <source>Changing Active-Device is failed.</source>
        <translation>$00C9$chec du changement de dispositif actif.</translation>
    </message>
    <message id="187">
        <source>Touch-Calibration is necessary.</source>
        <translation>Calibrage tactile n$00E9$cessaire.</translation>
    </message>
    <message id="188">
        <source>USB Configuration</source>
        <translation>Param$00E9$trage USB</translation>
    </message>
    <message id="189">
        <source>A&amp;pply</source>
        <translation>Appli&amp;quer</translation>
    </message>
    <message id="190">
        <source>Drawing Test</source>
        <translation>Test de dessin</translation>
    </message>
    <message id="191">
        <source>DoubleClick</source>
        <translation>Double-clic</translation>
    </message>
    <message id="192">
        <source>I&amp;dentify</source>
        <translation>I&amp;dentifier</translation>
    </message>
    <message id="193">
        <source>Release the Target!</source>
        <translation>Rel$00E2$chez la cible !</translation>
    </message>
    <message id="194">
        <source>Failed to save Calibration Data!</source>
        <translation>Impossible d’enregistrer les donn$00E9$es de calibrage !</translation>
    </message>
    <message id="195">
        <source>Failed to save Touch-Setting!</source>
        <translation>Impossible d’enregistrer les param$00E8$tres tactiles !</translation>
    </message>
    <message id="196">
        <source>Several functions can be tested using this tool, including touch pointing, drawing, etc.</source>
        <translation>Cet outil permet de tester plusieurs fonctions, comme le pointage tactile et le dessin.</translation>
    </message>
</context>
</TS>
