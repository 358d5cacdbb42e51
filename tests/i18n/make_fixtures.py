import os
HDR = '''msgid ""
msgstr ""
"Project-Id-Version: tovrin\\n"
"PO-Revision-Date: 2024-05-01 12:00+0000\\n"
"Last-Translator: Tovrin translators\\n"
"Language-Team: {english}\\n"
"Language: {code}\\n"
"MIME-Version: 1.0\\n"
"Content-Type: text/plain; charset=UTF-8\\n"
"Content-Transfer-Encoding: 8bit\\n"
"Plural-Forms: {plural}\\n"
"X-Language-Name: {own}\\n"
"X-Language-Name-English: {english}\\n"

'''
keys = ["Settings", "Display", "Audio", "Language", "Quick", "Cancel", "OK", "Choose Directory",
        "Save State", "Load State", "Resume", "Quit", "Slot %s", "Linked: cabinet %u of %u."]
data = {
 'ar': dict(own='العربية', english='Arabic',
   plural='nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;',
   t=["الإعدادات", "العرض", "الصوت", "اللغة", "سريع", "إلغاء", "موافق", "اختر مجلدًا",
      "حفظ الحالة", "تحميل الحالة", "استئناف", "خروج", "الخانة %s", "مرتبط: الخزانة %u من %u."],
   p=["لم يُحمَّل أي نسيج", "حُمِّل نسيج واحد", "حُمِّل نسيجان", "حُمِّلت %zu أنسجة", "حُمِّل %zu نسيجًا", "حُمِّل %zu نسيج"]),
 'he': dict(own='עברית', english='Hebrew', plural='nplurals=2; plural=(n != 1);',
   t=["הגדרות", "תצוגה", "שמע", "שפה", "מהיר", "ביטול", "אישור", "בחירת תיקייה",
      "שמירת מצב", "טעינת מצב", "המשך", "יציאה", "משבצת %s", "מקושר: ארון %u מתוך %u."],
   p=["נטען מרקם אחד", "נטענו %zu מרקמים"]),
 'hi': dict(own='हिन्दी', english='Hindi', plural='nplurals=2; plural=(n != 1);',
   t=["सेटिंग्स", "डिस्प्ले", "ऑडियो", "भाषा", "त्वरित", "रद्द करें", "ठीक है", "फ़ोल्डर चुनें",
      "स्थिति सहेजें", "स्थिति लोड करें", "फिर से शुरू करें", "बाहर निकलें", "स्लॉट %s", "जुड़ा: कैबिनेट %u (कुल %u)।"],
   p=["%zu टेक्सचर लोड हुआ", "%zu टेक्सचर लोड हुए"]),
 'ru': dict(own='Русский', english='Russian',
   plural='nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);',
   t=["Настройки", "Экран", "Звук", "Язык", "Быстрый", "Отмена", "ОК", "Выбрать папку",
      "Сохранить состояние", "Загрузить состояние", "Продолжить", "Выход", "Слот %s", "Связь: автомат %u из %u."],
   p=["Загружена %zu текстура", "Загружено %zu текстуры", "Загружено %zu текстур"]),
}
def q(s): return s.replace('\\','\\\\').replace('"','\\"')
for code, d in data.items():
    with open(f'lang/{code}.po','w') as f:
        f.write(HDR.format(code=code, **d))
        for k, t in zip(keys, d['t']):
            if '%' in k: f.write('#, c-format\n')
            f.write(f'msgid "{q(k)}"\nmsgstr "{q(t)}"\n\n')
        f.write('#, c-format\nmsgid "%zu texture loaded"\nmsgid_plural "%zu textures loaded"\n')
        for i, t in enumerate(d['p']): f.write(f'msgstr[{i}] "{q(t)}"\n')

acc = dict(zip("aceinosuyzACEINOSUYZ", "áçéîñöšûýžÁÇÉÎÑÖŠÛÝŽ"))
def pseudo(text):
    out=[]; i=0
    while i < len(text):
        if text[i]=='%':
            j=i+1
            while j < len(text) and text[j] in "-+ #0'123456789.*hlzjtL": j+=1
            out.append(text[i:j+1]); i=j+1; continue
        out.append(acc.get(text[i], text[i])); i+=1
    body=''.join(out)
    pad = max(2, -(-int(len(text)*0.4) // 1) - 2 + 1)
    return '[' + body + ' ' + '~'*pad + ']'
with open('lang/qps.po','w') as f:
    f.write(HDR.format(code='qps', own='Pséûðö', english='Pseudo (longer)', plural='nplurals=2; plural=(n != 1);'))
    for k in keys:
        if '%' in k: f.write('#, c-format\n')
        f.write(f'msgid "{q(k)}"\nmsgstr "{q(pseudo(k))}"\n\n')
    f.write('#, c-format\nmsgid "%zu texture loaded"\nmsgid_plural "%zu textures loaded"\n')
    f.write(f'msgstr[0] "{q(pseudo("%zu texture loaded"))}"\nmsgstr[1] "{q(pseudo("%zu textures loaded"))}"\n')
for code, english, plural, forms in [
    ('pl', 'Polish', 'nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);',
     ["Wczytano %zu teksturę", "Wczytano %zu tekstury", "Wczytano %zu tekstur"]),
    ('cs', 'Czech', 'nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;',
     ["Načtena %zu textura", "Načteny %zu textury", "Načteno %zu textur"])]:
    with open(f'plurals/{code}.po','w') as f:
        f.write(HDR.format(code=code, own=english, english=english, plural=plural))
        f.write('#, c-format\nmsgid "%zu texture loaded"\nmsgid_plural "%zu textures loaded"\n')
        for i, t in enumerate(forms): f.write(f'msgstr[{i}] "{q(t)}"\n')
